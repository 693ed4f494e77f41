// The streaming sheet reader of Workbook::read_sheet: the cells of one sheet
// in one pass over its XML, typed by the workbook's formats, its shared
// formulas expanded, within the caps of read_detail.h.
#include "platform/xlsx/read_detail.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <unordered_map>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "platform/text/trim.h"
#include "platform/xlsx/cell_ref.h"
#include "platform/xlsx/formula_shift.h"
#include "platform/xlsx/number_format.h"
#include "platform/xlsx/package_paths.h"
#include "platform/xlsx/relationships.h"
#include "platform/xlsx/xml_part.h"
#include "platform/xlsx/xml_pull.h"
#include "platform/xlsx/zip_package.h"


namespace ov::xlsx {

// ---- Reading one sheet ----------------------------------------------------

namespace {

// A number that the sheet shows as a date or a duration: its serial, and the
// text Excel shows for it in place of the whole number it may have read as.
void show_as_time(Cell& cell, CellType type, double serial, std::string&& shown) {
  cell.type = type;
  cell.number = serial;
  cell.whole = 0;
  cell.text = std::move(shown);
}

struct SharedFormula {
  int row;
  int col;
  std::string text;
};

// One <c> element as written, before it becomes a typed Cell. Its texts are
// copies: the parser's window moves on while the cell is read.
struct RawCell {
  int row = 0;
  int col = 0;
  std::string type;
  std::string style;
  bool has_value = false;
  bool has_formula = false;
  bool has_inline = false;
  std::string formula_type;
  std::optional<std::string> formula_group;
  std::string value;
  std::string formula;
  std::string inline_text;

  void reset() {
    type.clear();
    style.clear();
    formula_type.clear();
    formula_group.reset();
    has_value = has_formula = has_inline = false;
    value.clear();
    formula.clear();
    inline_text.clear();
  }
};

// Reads sheetData in one pass over the XML text.
class SheetReader {
 public:
  SheetReader(const BookContext& book, const std::string& sheet, ReadMode mode)
      : book_(book), sheet_(sheet), mode_(mode) {}

  SheetData read(XmlPullParser& xml) {
    for (auto event = xml.next(); event != XmlPullParser::Event::Done; event = xml.next()) {
      if (event == XmlPullParser::Event::Start && xml.name() == "sheetData") {
        read_sheet_data(xml);
        break;  // nothing after the cells matters
      }
    }
    SheetData data;
    data.name = sheet_;
    data.max_row = max_row_;
    data.max_col = max_col_;
    data.rows = grouped_rows();
    return data;
  }

 private:
  using Event = XmlPullParser::Event;

  XlsxError error(const std::string& why) const {
    return XlsxError(fmt::format("Cannot read sheet '{}' of '{}': {}", sheet_, book_.path, why));
  }

  // Consumes the rest of the current element.
  static void skip(XmlPullParser& xml) {
    int depth = 1;
    while (depth > 0) {
      switch (xml.next()) {
        case Event::Start:
          ++depth;
          break;
        case Event::End:
          --depth;
          break;
        case Event::Done:
          return;
        case Event::Text:
          break;
      }
    }
  }

  // Appends the text of the current element (nested elements skipped).
  static void capture(XmlPullParser& xml, std::string& out) {
    for (;;) {
      switch (xml.next()) {
        case Event::Text:
          xml.append_text(out);
          break;
        case Event::Start:
          skip(xml);
          break;
        case Event::End:
        case Event::Done:
          return;
      }
    }
  }

  // An inline string: its <t>, or its runs' <t> joined; phonetic guides left out.
  static void capture_string_item(XmlPullParser& xml, std::string& out) {
    for (auto event = xml.next(); event != Event::End && event != Event::Done; event = xml.next()) {
      if (event != Event::Start) continue;
      if (xml.name() == "t") {
        capture(xml, out);
      } else if (xml.name() == "r") {
        for (auto inner = xml.next(); inner != Event::End && inner != Event::Done; inner = xml.next()) {
          if (inner != Event::Start) continue;
          if (xml.name() == "t") {
            capture(xml, out);
          } else {
            skip(xml);
          }
        }
      } else {
        skip(xml);
      }
    }
    read_detail::decode_escapes(out);
  }

  void read_sheet_data(XmlPullParser& xml) {
    int next_row = 1;
    for (auto event = xml.next(); event != Event::End && event != Event::Done; event = xml.next()) {
      if (event != Event::Start) continue;
      if (xml.name() != "row") {
        skip(xml);
        continue;
      }
      int row_number = next_row;
      if (auto r = xml.raw_attribute("r")) {
        if (!read_detail::parse_integer(*r, row_number) || row_number < 1 || row_number > kMaxRow) {
          throw error(fmt::format("bad row number '{}'", *r));
        }
      }
      read_row(xml, row_number);
      next_row = row_number + 1;
    }
  }

  void read_row(XmlPullParser& xml, int row_number) {
    int next_col = 1;
    for (auto event = xml.next(); event != Event::End && event != Event::Done; event = xml.next()) {
      if (event != Event::Start) continue;
      if (xml.name() != "c") {
        skip(xml);
        continue;
      }
      raw_.reset();
      raw_.row = row_number;
      raw_.col = next_col;
      if (auto r = xml.raw_attribute("r")) {
        auto position = parse_cell_position(*r);
        if (!position) throw error(fmt::format("bad cell reference '{}'", *r));
        raw_.row = position->row;
        raw_.col = position->col;
      }
      if (raw_.col > kMaxColumn) throw error("a cell lies past the last column");
      next_col = raw_.col + 1;
      if (auto t = xml.raw_attribute("t")) raw_.type.assign(*t);
      if (auto style = xml.raw_attribute("s")) raw_.style.assign(*style);
      read_cell_content(xml);
      finish_cell();
    }
  }

  void read_cell_content(XmlPullParser& xml) {
    for (auto event = xml.next(); event != Event::End && event != Event::Done; event = xml.next()) {
      if (event != Event::Start) continue;
      std::string_view name = xml.name();
      if (name == "v") {
        raw_.has_value = true;
        capture(xml, raw_.value);
      } else if (name == "f") {
        raw_.has_formula = true;
        if (auto t = xml.raw_attribute("t")) raw_.formula_type.assign(*t);
        if (auto si = xml.raw_attribute("si")) raw_.formula_group.emplace(*si);
        capture(xml, raw_.formula);
      } else if (name == "is") {
        raw_.has_inline = true;
        capture_string_item(xml, raw_.inline_text);
      } else {
        skip(xml);
      }
    }
  }

  void finish_cell() {
    if (!raw_.has_value && !raw_.has_formula && !raw_.has_inline) return;  // formatting only: not part of the used area
    Cell cell;
    if (raw_.has_formula && mode_ == ReadMode::Stored && stored_formula(cell.text)) {
      cell.type = CellType::Text;
      cell.is_formula = true;
    } else {
      typed_value(cell);
    }
    // A formula never computed still belongs to the used area, in both modes.
    place(raw_.row, raw_.col, std::move(cell));
  }

  // The formula text with "=", a shared formula moved to this cell. False
  // when the cell has no formula text of its own or through its group.
  bool stored_formula(std::string& text) {
    std::string_view own = raw_.formula;
    if (raw_.formula_type == "shared") {
      long group = 0;
      if (!raw_.formula_group || !read_detail::parse_integer(*raw_.formula_group, group)) {
        throw error("a shared formula has no valid group");
      }
      if (!own.empty()) {
        shared_.insert_or_assign(group, SharedFormula{raw_.row, raw_.col, std::string(own)});
      } else {
        auto master = shared_.find(group);
        if (master == shared_.end()) return false;  // its group was never defined: keep the value
        text = "=" + shift_formula(master->second.text, raw_.row - master->second.row, raw_.col - master->second.col);
        return true;
      }
    }
    if (own.empty()) return false;  // data tables and the like carry no formula text
    text.reserve(own.size() + 1);
    text = "=";
    text += own;
    return true;
  }

  void typed_value(Cell& cell) {
    std::string_view type = raw_.type;
    if (type == "inlineStr") {
      cell.type = CellType::Text;
      cell.text = raw_.has_inline ? std::move(raw_.inline_text) : std::move(raw_.value);
      return;
    }
    if (!raw_.has_value) return;  // a formula never computed: no value
    std::string_view text = raw_.value;
    if (type == "s") {
      if (trim_blanks_and_line_ends(text).empty()) return;  // <v/>: some producers write an empty cell so
      std::size_t index = 0;
      if (!read_detail::parse_integer(text, index) || index >= book_.shared_strings.size()) {
        throw error(fmt::format("cell {} refers to a missing shared string '{}'", position(), text));
      }
      cell.type = CellType::Text;
      cell.text = book_.shared_strings[index];
    } else if (type == "str") {
      cell.type = CellType::Text;
      cell.text = std::move(raw_.value);
      read_detail::decode_escapes(cell.text);
    } else if (type == "b") {
      std::string_view flag = trim_blanks_and_line_ends(text);
      if (flag != "0" && flag != "1" && flag != "true" && flag != "false") {
        throw error(fmt::format("cell {} holds a bad boolean '{}'", position(), text));
      }
      cell.type = CellType::Boolean;
      cell.boolean = flag == "1" || flag == "true";
    } else if (type == "e") {
      cell.type = CellType::Error;
      cell.text = std::move(raw_.value);
    } else if (type == "d") {
      auto serial = iso_to_serial(trim_blanks_and_line_ends(text));
      auto date_text = serial ? serial_to_text(*serial) : std::nullopt;
      if (!date_text) throw error(fmt::format("cell {} holds a bad date '{}'", position(), text));
      show_as_time(cell, CellType::DateTime, *serial, std::move(*date_text));
    } else if (type.empty() || type == "n") {
      number_value(text, cell);
    } else {
      throw error(fmt::format("cell {} has an unknown type '{}'", position(), type));
    }
  }

  // A number text without '.', 'e' or 'E' is a whole number ("2"); any other
  // is fractional ("2.5", "2.0", "1E-3"), as the producer chose to write it.
  void number_value(std::string_view text, Cell& cell) {
    text = trim_blanks_and_line_ends(text);
    if (text.empty()) return;  // an empty value element: no value
    bool fractional = text.find_first_of(".eE") != std::string_view::npos;
    double number = 0;
    if (!fractional && read_detail::parse_integer(text, cell.whole)) {
      number = static_cast<double>(cell.whole);
      cell.type = CellType::Whole;
    } else if (read_detail::parse_double(text, number)) {
      cell.type = CellType::Fraction;
      cell.number = number;
    } else {
      throw error(fmt::format("cell {} holds a bad number '{}'", position(), text));
    }
    switch (format_kind()) {
      case FormatKind::Date: {
        double serial = book_.date1904 ? number + kDate1904Offset : number;
        if (auto date_text = serial_to_text(serial))
          show_as_time(cell, CellType::DateTime, serial, std::move(*date_text));
        break;
      }
      case FormatKind::Duration:
        // Elapsed time counts from zero in either date system.
        if (auto elapsed = duration_text(number)) show_as_time(cell, CellType::Duration, number, std::move(*elapsed));
        break;
      case FormatKind::Number:
        break;
    }
  }

  FormatKind format_kind() const {
    if (raw_.style.empty()) return FormatKind::Number;
    std::size_t index = 0;
    if (!read_detail::parse_integer(raw_.style, index) || index >= book_.format_kinds.size()) return FormatKind::Number;
    return book_.format_kinds[index];
  }

  void place(int row, int col, Cell&& cell) {
    if (cells_.size() >= read_detail::kMaxSheetCells) {
      throw error(fmt::format("it holds more than {} cells, which is refused", read_detail::kMaxSheetCells));
    }
    text_bytes_ += cell.text.size();
    if (text_bytes_ > read_detail::kMaxSheetTextBytes) {
      throw error(fmt::format("its cells hold more than {} bytes of text, which is refused", read_detail::kMaxSheetTextBytes));
    }
    max_row_ = std::max(row, max_row_);
    max_col_ = std::max(col, max_col_);
    if (!cells_.empty() && !position_before(cells_.back(), row, col)) in_order_ = false;
    cells_.push_back(PlacedCell{row, col, std::move(cell)});
  }

  struct PlacedCell {
    int row;
    int col;
    Cell cell;
  };

  static bool position_before(const PlacedCell& cell, int row, int col) {
    return cell.row < row || (cell.row == row && cell.col < col);
  }

  // The cells by row, in row and column order; a position written twice
  // keeps its last cell.
  std::vector<SheetRow> grouped_rows() {
    if (!in_order_) {
      std::stable_sort(cells_.begin(), cells_.end(), [](const PlacedCell& a, const PlacedCell& b) {
        return position_before(a, b.row, b.col);
      });
    }
    std::vector<SheetRow> rows;
    for (std::size_t i = 0; i < cells_.size(); ++i) {
      PlacedCell& placed = cells_[i];
      if (i + 1 < cells_.size() && cells_[i + 1].row == placed.row && cells_[i + 1].col == placed.col) continue;
      if (rows.empty() || rows.back().number != placed.row) rows.push_back(SheetRow{placed.row, {}});
      rows.back().cells.push_back(RowCell{placed.col, std::move(placed.cell)});
    }
    cells_.clear();
    return rows;
  }

  std::string position() const { return column_letters(raw_.col) + std::to_string(raw_.row); }

  const BookContext& book_;
  const std::string& sheet_;
  ReadMode mode_;
  RawCell raw_;
  int max_row_ = 0;
  int max_col_ = 0;
  std::vector<PlacedCell> cells_;
  bool in_order_ = true;
  std::size_t text_bytes_ = 0;
  std::unordered_map<long, SharedFormula> shared_;
};

}  // namespace

SheetData read_sheet_cells(const BookContext& book, const std::string& sheet, ReadMode mode, XmlPullParser& xml) {
  return SheetReader(book, sheet, mode).read(xml);
}

}  // namespace ov::xlsx
