#include "platform/xlsx/formula_shift.h"

#include <algorithm>

#include "platform/text/ascii.h"
#include "platform/xlsx/cell_ref.h"

namespace ov::xlsx {
namespace {

// Characters that can make up a name, a reference or a number. Bytes of
// multi-byte UTF-8 characters count, so that a name is never split inside.
bool is_word_char(char c) {
  return is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || c == '.' || c == '$' || c == '\\' || c == '?' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// "$AB" / "AB" -> column number; 0 when the text is not a column.
int parse_column_part(std::string_view text, bool& absolute) {
  absolute = !text.empty() && text.front() == '$';
  if (absolute) text.remove_prefix(1);
  for (char c : text) {
    if (!is_ascii_letter(c)) return 0;
  }
  auto number = column_number(text);
  return number ? *number : 0;
}

// "$12" / "12" -> row number; 0 when the text is not a row.
int parse_row_part(std::string_view text, bool& absolute) {
  absolute = !text.empty() && text.front() == '$';
  if (absolute) text.remove_prefix(1);
  if (text.empty() || text.size() > 7 || text.front() == '0') return 0;
  int row = 0;
  for (char c : text) {
    if (!is_ascii_digit(c)) return 0;
    row = row * 10 + (c - '0');
  }
  return row <= kMaxRow ? row : 0;
}

// "'It''s'" -> "It's".
std::string unquoted_sheet_name(std::string_view quoted) {
  std::string name;
  for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
    name += quoted[i];
    if (quoted[i] == '\'' && quoted[i + 1] == '\'') ++i;
  }
  return name;
}

// Moves references either by an offset (a copied formula) or by inserted
// rows. For the latter it follows sheet prefixes: a prefix applies to the
// reference after its "!" and to the far corner of that reference's range.
class Shifter {
 public:
  Shifter(std::string_view formula, int rows, int cols) : in_(formula), rows_(rows), cols_(cols) {
    out_.reserve(formula.size() + 8);
  }
  Shifter(std::string_view formula, const InsertedRows& inserted, bool on_sheet)
      : Shifter(formula, 0, 0) {
    inserted_ = &inserted;
    target_sheet_ = &inserted.sheet;
    on_sheet_ = on_sheet;
  }
  Shifter(std::string_view formula, const GrownRows& grown, bool on_sheet) : Shifter(formula, 0, 0) {
    grown_ = &grown;
    target_sheet_ = &grown.sheet;
    on_sheet_ = on_sheet;
  }

  bool failed() const { return failed_; }

  std::string run() {
    while (pos_ < in_.size()) {
      char c = in_[pos_];
      prefix_ = next_prefix_;
      next_prefix_ = Prefix::None;
      if (c == '!' && prefix_ == Prefix::Named) {
        next_prefix_ = Prefix::Applies;
        out_ += c;
        ++pos_;
      } else if (c == ':' && prefix_ == Prefix::Carried) {
        next_prefix_ = Prefix::Applies;
        out_ += c;
        ++pos_;
      } else if (c == '"') {
        copy_quoted('"');
      } else if (c == '\'') {
        std::size_t start = pos_;
        copy_quoted('\'');
        if (char_at(pos_) == '!') name_sheet(unquoted_sheet_name(in_.substr(start, pos_ - start)), start);
      } else if (c == '[') {
        copy_brackets();
      } else if (c == '#') {
        copy_error_literal();
      } else if (is_word_char(c)) {
        word();
      } else {
        out_ += c;
        ++pos_;
      }
    }
    return std::move(out_);
  }

 private:
  // Text or a quoted sheet name, with its doubled quotes, copied as is.
  void copy_quoted(char quote) {
    std::size_t end = pos_ + 1;
    while (end < in_.size()) {
      if (in_[end] == quote) {
        if (end + 1 < in_.size() && in_[end + 1] == quote) {
          end += 2;
          continue;
        }
        ++end;
        break;
      }
      ++end;
    }
    out_.append(in_.substr(pos_, end - pos_));
    pos_ = end;
  }

  // Structured references ("Table1[[#This Row],[Col]]") and external
  // workbook indexes ("[1]"), nested brackets included.
  void copy_brackets() {
    std::size_t end = pos_;
    int depth = 0;
    while (end < in_.size()) {
      char c = in_[end++];
      if (c == '[') ++depth;
      if (c == ']' && --depth == 0) break;
    }
    out_.append(in_.substr(pos_, end - pos_));
    pos_ = end;
  }

  void copy_error_literal() {
    std::size_t end = pos_ + 1;
    while (end < in_.size() && (is_ascii_letter(in_[end]) || is_ascii_digit(in_[end]) || in_[end] == '/' ||
                                in_[end] == '!' || in_[end] == '?')) {
      ++end;
    }
    out_.append(in_.substr(pos_, end - pos_));
    pos_ = end;
  }

  std::string_view word_at(std::size_t start) const {
    std::size_t end = start;
    while (end < in_.size() && is_word_char(in_[end])) ++end;
    return in_.substr(start, end - start);
  }

  char char_at(std::size_t at) const { return at < in_.size() ? in_[at] : '\0'; }

  void word() {
    std::string_view token = word_at(pos_);
    std::size_t after = pos_ + token.size();
    char next = char_at(after);
    if (next == '!') name_sheet(std::string(token), pos_);
    if (next == '(' || next == '!' || next == '[') {  // a function, a sheet name, a table name
      copy(token);
      return;
    }
    if (next == ':' && prefix_ == Prefix::Applies) next_prefix_ = Prefix::Carried;
    if (next == ':') {
      std::string_view second = word_at(after + 1);
      if (!second.empty() && try_line_range(token, second)) {
        pos_ = after + 1 + second.size();
        return;
      }
      if (grown_ && !second.empty() && try_grown_range(token, second)) {
        next_prefix_ = Prefix::None;
        pos_ = after + 1 + second.size();
        return;
      }
    }
    if (grown_ && try_grown_range(token, token)) {
      pos_ = after;
      return;
    }
    if (auto ref = parse_cell_ref(token)) {
      out_ += shifted(*ref);
      pos_ = after;
      return;
    }
    if (is_ascii_digit(token.front())) {
      copy_number(token);
      return;
    }
    copy(token);
  }

  // Whole columns ("A:C", "$A:B") and whole rows ("2:5").
  bool try_line_range(std::string_view first, std::string_view second) {
    bool abs_first = false, abs_second = false;
    int col_first = parse_column_part(first, abs_first);
    int col_second = parse_column_part(second, abs_second);
    if (col_first && col_second) {
      int a = abs_first ? col_first : col_first + cols_;
      int b = abs_second ? col_second : col_second + cols_;
      if (a < 1 || b < 1 || a > kMaxColumn || b > kMaxColumn) {
        out_ += "#REF!";
      } else {
        append_line_range(abs_first, column_letters(a), abs_second, column_letters(b));
      }
      return true;
    }
    int row_first = parse_row_part(first, abs_first);
    int row_second = parse_row_part(second, abs_second);
    if (row_first && row_second) {
      long a = moved_row(row_first, abs_first);
      long b = moved_row(row_second, abs_second);
      if (a < 1 || b < 1 || a > kMaxRow || b > kMaxRow) {
        out_ += "#REF!";
      } else {
        append_line_range(abs_first, std::to_string(a), abs_second, std::to_string(b));
      }
      return true;
    }
    return false;
  }

  // A cell ("B5", first == last) or a range of cells: when it covers the
  // grown rows, its last corner goes down to their new last row; otherwise
  // it is copied as written. False when the text is not a reference.
  bool try_grown_range(std::string_view first, std::string_view last) {
    auto top = parse_cell_ref(first);
    auto bottom = parse_cell_ref(last);
    if (!top || !bottom) return false;
    const int left = std::min(top->col, bottom->col), right = std::max(top->col, bottom->col);
    const bool covers = inserting_here() && top->row <= grown_->top && bottom->row == grown_->bottom &&
                        left <= grown_->right && right >= grown_->left;
    if (!covers) {
      out_.append(first);
      if (last.data() != first.data()) out_.append(":").append(last);
      return true;
    }
    out_ += format_cell_ref(*top);
    out_ += ':';
    A1Ref end = *bottom;
    end.row = grown_->last_row;
    out_ += format_cell_ref(end);
    return true;
  }

  void append_line_range(bool abs_first, const std::string& first, bool abs_second, const std::string& second) {
    if (abs_first) out_ += '$';
    out_ += first;
    out_ += ':';
    if (abs_second) out_ += '$';
    out_ += second;
  }

  // A sheet name before "!": whether the reference after it is on the
  // sheet that gets rows. One after ":" or "]" is the last sheet of a 3-D
  // range or a sheet of another workbook.
  void name_sheet(const std::string& name, std::size_t start) {
    if (!target_sheet_) return;
    const char before = start > 0 ? in_[start - 1] : '\0';
    if (before == ':' || name.find(':') != std::string::npos) failed_ = true;
    next_prefix_ = Prefix::Named;
    prefixed_on_sheet_ = before != ']' && ascii_equals_ignoring_case(name, *target_sheet_);
  }

  // Whether the reference at hand is on the sheet that gets or grows rows.
  bool inserting_here() const {
    if (!target_sheet_) return false;
    return prefix_ == Prefix::Applies ? prefixed_on_sheet_ : on_sheet_;
  }

  long moved_row(int row, bool absolute) const {
    if (inserted_) return inserting_here() && row >= inserted_->row ? static_cast<long>(row) + inserted_->count : row;
    return absolute ? row : static_cast<long>(row) + rows_;
  }

  std::string shifted(A1Ref ref) const {
    long row = moved_row(ref.row, ref.abs_row);
    long col = ref.abs_col || inserted_ ? ref.col : static_cast<long>(ref.col) + cols_;
    if (row < 1 || row > kMaxRow || col < 1 || col > kMaxColumn) return "#REF!";
    ref.row = static_cast<int>(row);
    ref.col = static_cast<int>(col);
    return format_cell_ref(ref);
  }

  // A number, with the sign of its exponent ("1.5E+10").
  void copy_number(std::string_view token) {
    std::size_t end = pos_ + token.size();
    char last = token.back();
    if ((last == 'E' || last == 'e') && (char_at(end) == '+' || char_at(end) == '-')) {
      ++end;
      while (is_ascii_digit(char_at(end))) ++end;
    }
    out_.append(in_.substr(pos_, end - pos_));
    pos_ = end;
  }

  void copy(std::string_view token) {
    out_.append(token);
    pos_ += token.size();
  }

  // Where the current token stands after a sheet name: Named right after
  // the name, Applies for the reference after "!", Carried until the ":"
  // of that reference's range.
  enum class Prefix { None, Named, Applies, Carried };

  std::string_view in_;
  int rows_;
  int cols_;
  const InsertedRows* inserted_ = nullptr;
  const GrownRows* grown_ = nullptr;
  const std::string* target_sheet_ = nullptr;
  bool on_sheet_ = false;
  bool prefixed_on_sheet_ = false;
  bool failed_ = false;
  Prefix prefix_ = Prefix::None;
  Prefix next_prefix_ = Prefix::None;
  std::size_t pos_ = 0;
  std::string out_;
};

}  // namespace

std::string shift_formula(std::string_view formula, int row_offset, int col_offset) {
  if (row_offset == 0 && col_offset == 0) return std::string(formula);
  return Shifter(formula, row_offset, col_offset).run();
}

std::optional<std::string> insert_rows_in_formula(std::string_view formula, const InsertedRows& rows, bool on_sheet) {
  if (rows.count == 0) return std::string(formula);
  Shifter shifter(formula, rows, on_sheet);
  std::string text = shifter.run();
  if (shifter.failed()) return std::nullopt;
  return text;
}

std::string grow_covering_ranges(std::string_view formula, const GrownRows& grown, bool on_sheet) {
  if (grown.last_row == grown.bottom) return std::string(formula);
  return Shifter(formula, grown, on_sheet).run();
}

}  // namespace ov::xlsx
