#include "platform/xlsx/cell_ref.h"

#include <algorithm>
#include <stdexcept>

#include "platform/text/ascii.h"

namespace ov::xlsx {
namespace {


// Reads the column letters that `text` starts with, one to three up to
// XFD, and drops them from `text`; 0 when there are none or too many.
int take_column(std::string_view& text) {
  std::size_t i = 0;
  int column = 0;
  for (; i < text.size() && is_ascii_letter(text[i]); ++i) {
    if (i == 3) return 0;
    column = column * 26 + (ascii_lower(text[i]) - 'a' + 1);
  }
  if (i == 0 || column > kMaxColumn) return 0;
  text.remove_prefix(i);
  return column;
}

// The row number that `text` is: one to seven digits, within 1..kMaxRow;
// 0 for anything else.
int row_number(std::string_view text, bool leading_zeros) {
  if (text.empty() || text.size() > 7 || (!leading_zeros && text.front() == '0')) return 0;
  int row = 0;
  for (char c : text) {
    if (!is_ascii_digit(c)) return 0;
    row = row * 10 + (c - '0');
  }
  return row <= kMaxRow ? row : 0;
}

// Splits "Sheet1!A1:B2" into the sheet name (unquoted) and the rest. Returns
// false when a quoted name is malformed.
bool split_sheet_prefix(std::string_view text, std::string& sheet, std::string_view& rest) {
  sheet.clear();
  rest = text;
  if (!text.empty() && text.front() == '\'') {
    std::size_t i = 1;
    for (; i < text.size(); ++i) {
      if (text[i] != '\'') {
        sheet += text[i];
      } else if (i + 1 < text.size() && text[i + 1] == '\'') {
        sheet += '\'';
        ++i;
      } else {
        break;
      }
    }
    if (i >= text.size() || i + 1 >= text.size() || text[i + 1] != '!' || sheet.empty()) return false;
    rest = text.substr(i + 2);
    return true;
  }
  std::size_t bang = text.rfind('!');
  if (bang == std::string_view::npos) return true;
  if (bang == 0) return false;
  sheet = std::string(text.substr(0, bang));
  rest = text.substr(bang + 1);
  return true;
}

}  // namespace

std::optional<int> column_number(std::string_view letters) {
  const int column = take_column(letters);
  if (column == 0 || !letters.empty()) return std::nullopt;
  return column;
}

std::string column_letters(int column) {
  if (column < 1 || column > kMaxColumn) throw std::out_of_range("column number out of range");
  std::string letters;
  while (column > 0) {
    int digit = (column - 1) % 26;
    letters.insert(letters.begin(), static_cast<char>('A' + digit));
    column = (column - 1) / 26;
  }
  return letters;
}

std::optional<A1Ref> parse_cell_ref(std::string_view text) {
  A1Ref ref;
  if (!text.empty() && text.front() == '$') {
    ref.abs_col = true;
    text.remove_prefix(1);
  }
  ref.col = take_column(text);
  if (ref.col == 0) return std::nullopt;
  if (!text.empty() && text.front() == '$') {
    ref.abs_row = true;
    text.remove_prefix(1);
  }
  ref.row = row_number(text, false);
  if (ref.row == 0) return std::nullopt;
  return ref;
}

std::optional<A1Ref> parse_cell_position(std::string_view text) {
  const int col = take_column(text);
  const int row = row_number(text, true);
  if (col == 0 || row == 0) return std::nullopt;
  return A1Ref{row, col};
}

int leading_column(std::string_view text) {
  if (!text.empty() && text.front() == '$') text.remove_prefix(1);
  return take_column(text);
}

std::optional<std::vector<RangeRef>> parse_range_list(std::string_view text) {
  if (text.size() >= 2 && text.front() == '(' && text.back() == ')') text = text.substr(1, text.size() - 2);
  std::vector<RangeRef> blocks;
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] == '\'') quoted = !quoted;
    if (i < text.size() && (quoted || text[i] != ',')) continue;
    auto block = parse_range_ref(text.substr(start, i - start));
    if (!block || block->sheet.empty()) return std::nullopt;
    blocks.push_back(*block);
    start = i + 1;
  }
  return blocks;
}

std::optional<RangeRef> parse_range_ref(std::string_view text) {
  RangeRef range;
  std::string_view rest;
  if (!split_sheet_prefix(text, range.sheet, rest)) return std::nullopt;
  std::size_t colon = rest.find(':');
  auto first = parse_cell_ref(rest.substr(0, colon));
  if (!first) return std::nullopt;
  std::optional<A1Ref> last = first;
  if (colon != std::string_view::npos) {
    last = parse_cell_ref(rest.substr(colon + 1));
    if (!last) return std::nullopt;
  }
  if (first->row > last->row) std::swap(first->row, last->row), std::swap(first->abs_row, last->abs_row);
  if (first->col > last->col) std::swap(first->col, last->col), std::swap(first->abs_col, last->abs_col);
  range.first = *first;
  range.last = *last;
  return range;
}

std::optional<CellRange> parse_cell_range(std::string_view text) {
  auto range = parse_range_ref(text);
  if (!range || !range->sheet.empty()) return std::nullopt;
  return range->cells();
}

std::vector<CellRange> parse_sqref(std::string_view text) {
  std::vector<CellRange> areas;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    if (auto area = parse_cell_range(text.substr(start, end - start))) areas.push_back(*area);
    start = end + 1;
  }
  return areas;
}

std::string format_range(const CellRange& range) {
  std::string first = column_letters(range.left) + std::to_string(range.top);
  if (range.top == range.bottom && range.left == range.right) return first;
  return first + ":" + column_letters(range.right) + std::to_string(range.bottom);
}

std::string format_range_absolute(const CellRange& range) {
  return format_range_absolute(RangeRef{"", A1Ref{range.top, range.left}, A1Ref{range.bottom, range.right}});
}

std::vector<CellRange> range_minus(const CellRange& area, const CellRange& hole) {
  if (!area.intersects(hole)) return {area};
  std::vector<CellRange> pieces;
  if (area.top < hole.top) pieces.push_back(CellRange{area.top, area.left, hole.top - 1, area.right});
  if (area.bottom > hole.bottom) pieces.push_back(CellRange{hole.bottom + 1, area.left, area.bottom, area.right});
  const int top = std::max(area.top, hole.top), bottom = std::min(area.bottom, hole.bottom);
  if (area.left < hole.left) pieces.push_back(CellRange{top, area.left, bottom, hole.left - 1});
  if (area.right > hole.right) pieces.push_back(CellRange{top, hole.right + 1, bottom, area.right});
  return pieces;
}

std::string format_cell_ref(const A1Ref& ref) {
  std::string text;
  if (ref.abs_col) text += '$';
  text += column_letters(ref.col);
  if (ref.abs_row) text += '$';
  text += std::to_string(ref.row);
  return text;
}

std::string format_absolute(const A1Ref& ref) {
  return format_cell_ref(A1Ref{ref.row, ref.col, true, true});
}

std::string format_range_absolute(const RangeRef& range) {
  std::string text;
  if (!range.sheet.empty()) text = quote_sheet_name(range.sheet) + "!";
  text += format_absolute(range.first);
  if (!(range.first.row == range.last.row && range.first.col == range.last.col)) {
    text += ':' + format_absolute(range.last);
  }
  return text;
}

bool is_external_sheet(std::string_view sheet) { return !sheet.empty() && sheet.front() == '['; }

std::string quote_sheet_name(std::string_view name) {
  bool plain = !name.empty() && (is_ascii_letter(name.front()) || name.front() == '_');
  for (char c : name) {
    if (!(is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || c == '.')) plain = false;
  }
  // A name such as "AB12" would read as a cell reference, "R1C1" as one in
  // the other notation, and TRUE/FALSE as booleans.
  if (plain && parse_cell_ref(name)) plain = false;
  if (plain && (name.front() == 'R' || name.front() == 'r' || name.front() == 'C' || name.front() == 'c')) {
    bool rc_like = true;
    for (char c : name) {
      if (!(c == 'R' || c == 'r' || c == 'C' || c == 'c' || is_ascii_digit(c))) rc_like = false;
    }
    if (rc_like) plain = false;
  }
  if (plain) {
    if (ascii_equals_ignoring_case(name, "TRUE") || ascii_equals_ignoring_case(name, "FALSE")) plain = false;
  }
  if (plain) return std::string(name);
  std::string quoted = "'";
  for (char c : name) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted + "'";
}

}  // namespace ov::xlsx
