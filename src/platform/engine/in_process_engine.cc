// The in-process engine: a Document backed by a WorkbookPackage. Every
// operation edits the opened package in memory; save() writes it out.
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "platform/engine/engine.h"
#include "platform/engine/sheet_part.h"
#include "platform/engine/workbook_package.h"
#include "platform/text/ascii.h"
#include "platform/xlsx/cell_ref.h"
#include "platform/xlsx/formula_shift.h"

namespace ov::engine {
namespace {

namespace fs = std::filesystem;

xlsx::TableInfo table_info(const TablePart& part) {
  return xlsx::TableInfo{part.name(), xlsx::format_range(part.range()), part.header_row_count(),
                         part.totals_row_count()};
}

class InProcessDocument final : public Document {
 public:
  explicit InProcessDocument(const std::string& path) : package_(path) {}

  std::vector<std::string> sheet_names() override {
    std::vector<std::string> names;
    for (const auto& sheet : package_.sheets()) names.push_back(sheet.name);
    return names;
  }

  std::vector<xlsx::TableInfo> tables(const std::string& sheet) override {
    std::vector<xlsx::TableInfo> result;
    for (TablePart* part : package_.tables(sheet_index(sheet))) result.push_back(table_info(*part));
    return result;
  }

  std::optional<NamedRange> find_name(const std::string& name) override {
    pugi::xml_node node = name_node(name);
    if (!node) return std::nullopt;
    std::string text = node.text().get();
    const std::string spelled = node.attribute("name").value();
    auto reference = xlsx::parse_range_ref(text);
    if (!reference || reference->sheet.empty()) {
      throw EngineError(EngineErrorKind::InvalidAddress, fmt::format("Name '{}' does not refer to a range of cells: {}", spelled, text));
    }
    if (xlsx::is_external_sheet(reference->sheet)) {
      throw EngineError(EngineErrorKind::InvalidAddress, fmt::format("Name '{}' refers to another workbook: {}", spelled, text));
    }
    if (!has_sheet(reference->sheet)) {
      throw EngineError(EngineErrorKind::InvalidAddress, fmt::format("Name '{}' refers to a missing sheet: {}", spelled, text));
    }
    return NamedRange{spelled, reference->sheet, reference->cells()};
  }

  void resize_table(const std::string& sheet, const std::string& table, const xlsx::CellRange& range) override {
    const std::size_t index = sheet_index(sheet);
    TablePart* part = nullptr;
    for (TablePart* candidate : package_.tables(index)) {
      if (!part && candidate->name() == table) part = candidate;
    }
    if (part == nullptr) throw EngineError(EngineErrorKind::NotFound, fmt::format("No table '{}' on sheet '{}'", table, sheet));
    const xlsx::CellRange current = part->range();
    if (range.top != current.top || range.left != current.left) {
      throw EngineError(EngineErrorKind::InvalidAddress, fmt::format("Table '{}' must keep its first cell {}", table,
                                                     xlsx::format_range(xlsx::CellRange{current.top, current.left, current.top, current.left})));
    }
    for (TablePart* other : package_.tables(index)) {
      if (other != part && other->range().intersects(range)) {
        throw EngineError(EngineErrorKind::InvalidOperation, fmt::format("Table '{}' cannot cover {}: table '{}' lies at {}", table,
                                                         xlsx::format_range(range), other->name(), xlsx::format_range(other->range())));
      }
    }
    part->resize(range);
    if (part->totals_row_count() > 0 && range.bottom != current.bottom) {
      package_.sheet_part(index).move_cells(xlsx::CellRange{current.bottom, current.left, current.bottom, current.right},
                                            range.bottom);
    }
  }

  void set_name(const std::string& name, const std::string& sheet, const xlsx::CellRange& range) override {
    pugi::xml_node node = name_node(name);
    if (!node) throw EngineError(EngineErrorKind::NotFound, fmt::format("No defined name '{}'", name));
    sheet_index(sheet);
    const std::string text = xlsx::quote_sheet_name(sheet) + "!" + xlsx::format_range_absolute(range);
    node.text().set(text.c_str());
    package_.mark_workbook_modified();
  }

  bool insert_rows(const std::string& sheet, int row, int count) override {
    const std::size_t index = cell_sheet_index(sheet);
    if (row < 1 || count < 1) return false;
    const xlsx::InsertedRows rows{sheet, row, count};
    SheetPart& part = package_.sheet_part(index);
    if (!part.has_content_from(row)) {
      bool below = false;
      for (TablePart* table : package_.tables(index)) below = below || table->range().bottom >= row;
      for (SheetObjects* objects : package_.sheet_objects(index)) below = below || objects->reaches(row);
      if (!below) return false;
    }
    if (const std::string blocker = insertion_blocker(index, rows); !blocker.empty()) {
      throw EngineError(EngineErrorKind::InvalidOperation,
                        fmt::format("The rows of sheet '{}' from row {} cannot move down: {}", sheet, row, blocker));
    }
    part.insert_rows(rows);
    for (std::size_t other = 0; other < package_.sheets().size(); ++other) {
      if (other == index || !is_worksheet(other)) continue;
      package_.sheet_part(other).follow_inserted_rows(rows, false);
      for (SheetObjects* objects : package_.sheet_objects(other)) objects->follow_other_sheet_rows(rows);
    }
    for (TablePart* table : package_.tables(index)) table->follow_inserted_rows(rows);
    for (SheetObjects* objects : package_.sheet_objects(index)) objects->follow_inserted_rows(rows);
    for (ChartPart* chart : package_.charts()) chart->follow_inserted_rows(rows);
    for (PivotCachePart* cache : package_.pivot_caches()) cache->follow_inserted_rows(rows);
    for (pugi::xml_node name : package_.defined_names()) {
      const std::string before = name.text().get();
      const std::string after = *xlsx::insert_rows_in_formula(before, rows, false);
      if (after == before) continue;
      name.text().set(after.c_str());
      package_.mark_workbook_modified();
    }
    return true;
  }

  std::string content_in(const std::string& sheet, const xlsx::CellRange& area) override {
    const std::size_t index = sheet_index(sheet);
    for (TablePart* table : package_.tables(index)) {
      if (table->range().intersects(area)) return fmt::format("table '{}'", table->name());
    }
    for (SheetObjects* objects : package_.sheet_objects(index)) {
      if (std::string object = objects->object_in(area); !object.empty()) return object;
    }
    return package_.sheet_part(index).content_in(area);
  }

  void follow_grown_rows(const std::string& sheet, const xlsx::CellRange& data, int last_row) override {
    const std::size_t index = sheet_index(sheet);
    const xlsx::GrownRows grown{sheet, data.top, data.bottom, data.left, data.right, last_row};
    if (last_row == data.bottom) return;
    for (ChartPart* chart : package_.charts()) chart->follow_grown_rows(grown);
    for (PivotCachePart* cache : package_.pivot_caches()) cache->follow_grown_rows(grown);
    for (pugi::xml_node name : package_.defined_names()) {
      // A name that computes its cells (OFFSET from a first cell, say)
      // keeps its formula: only a name that lists cells covers them.
      const std::string before = name.text().get();
      if (!xlsx::parse_range_list(before)) continue;
      const std::string after = xlsx::grow_covering_ranges(before, grown, false);
      if (after == before) continue;
      name.text().set(after.c_str());
      package_.mark_workbook_modified();
    }
    for (std::size_t other = 0; other < package_.sheets().size(); ++other) {
      if (is_worksheet(other)) package_.sheet_part(other).follow_grown_rows(grown, other == index);
    }
  }

  void fill(const std::string& sheet, const xlsx::CellRange& area, RowValues values) override {
    const std::size_t index = cell_sheet_index(sheet);
    // A header cell holds its column's name: filling over it would leave the
    // table naming columns its header no longer shows.
    for (TablePart* table : package_.tables(index)) {
      if (table->header_row_count() == 0) continue;
      const xlsx::CellRange whole = table->range();
      if (xlsx::CellRange{whole.top, whole.left, whole.top, whole.right}.intersects(area)) {
        throw EngineError(EngineErrorKind::InvalidOperation, fmt::format("Cannot fill {}: it holds the header row of table '{}'",
                                                         xlsx::format_range(area), table->name()));
      }
    }
    package_.sheet_part(index).fill_rows(area, std::move(values));
  }

  void write(const std::string& sheet, const xlsx::CellRange& area, const CellValue& value) override {
    if (area.top < 1 || area.left < 1 || area.bottom > xlsx::kMaxRow || area.right > xlsx::kMaxColumn) {
      throw EngineError(EngineErrorKind::InvalidAddress, fmt::format("{} is off the sheet", xlsx::format_range(area)));
    }
    const std::size_t index = cell_sheet_index(sheet);
    rename_columns_under(index, area, value);
    package_.sheet_part(index).write_value(area, value);
  }

  void save(const std::string& path) override {
    std::error_code error;
    fs::path target = fs::absolute(path, error);
    if (error || path.empty()) throw EngineError(EngineErrorKind::Io, fmt::format("Cannot save to '{}'", path));
    if (fs::is_directory(target, error)) {
      throw EngineError(EngineErrorKind::Io, fmt::format("Cannot save to '{}': it is a folder", target.string()));
    }
    package_.save(target.string());
  }

 private:
  // A text written into a table's header cell becomes its column's name, as
  // typing it there would; anything else there, or one text over several
  // header cells, would leave the header and the column names apart.
  void rename_columns_under(std::size_t sheet, const xlsx::CellRange& area, const CellValue& value) {
    for (TablePart* table : package_.tables(sheet)) {
      if (table->header_row_count() == 0) continue;
      const xlsx::CellRange whole = table->range();
      const xlsx::CellRange header{whole.top, whole.left, whole.top, whole.right};
      if (!header.intersects(area)) continue;
      const std::string* text = std::get_if<std::string>(&value);
      const int first = std::max(area.left, header.left), last = std::min(area.right, header.right);
      if (!text || first != last) {
        throw EngineError(EngineErrorKind::InvalidOperation, fmt::format("Cannot write into {}: it holds the header row of table '{}'",
                                                         xlsx::format_range(area), table->name()));
      }
      table->rename_column(first, *text);
    }
  }

  // Everything that must follow the rows can: checked before anything
  // changes, so a refused insertion leaves the workbook as it was.
  std::string insertion_blocker(std::size_t index, const xlsx::InsertedRows& rows) {
    try {
      return rows_blocker(index, rows);
    } catch (const EngineError& e) {
      return fmt::format("a part of the workbook cannot be read ({})", e.what());
    }
  }

  std::string rows_blocker(std::size_t index, const xlsx::InsertedRows& rows) {
    if (std::string blocker = package_.sheet_part(index).insertion_blocker(rows); !blocker.empty()) return blocker;
    for (SheetObjects* objects : package_.sheet_objects(index)) {
      if (std::string blocker = objects->insertion_blocker(rows); !blocker.empty()) return blocker;
    }
    for (std::size_t other = 0; other < package_.sheets().size(); ++other) {
      if (other == index || !is_worksheet(other)) continue;
      std::string blocker = package_.sheet_part(other).formula_blocker(rows, false);
      for (SheetObjects* objects : package_.sheet_objects(other)) {
        if (blocker.empty()) blocker = objects->other_sheet_blocker(rows);
      }
      if (!blocker.empty()) return fmt::format("on sheet '{}', {}", package_.sheets()[other].name, blocker);
    }
    for (ChartPart* chart : package_.charts()) {
      if (!chart->can_follow_inserted_rows(rows)) {
        return fmt::format("the chart {} plots several sheets at once", chart->part_name());
      }
    }
    for (TablePart* table : package_.tables(index)) {
      if (moved_past_sheet(table->range().bottom, rows)) {
        return fmt::format("table '{}' would leave the sheet", table->name());
      }
    }
    for (pugi::xml_node name : package_.defined_names()) {
      if (!xlsx::insert_rows_in_formula(name.text().get(), rows, false)) {
        return fmt::format("the name '{}' refers to several sheets at once", name.attribute("name").value());
      }
    }
    return {};
  }

  // A sheet whose part holds cells: chart sheets and sheets whose part is
  // missing have no formulas to follow the rows.
  bool is_worksheet(std::size_t index) { return !package_.sheets()[index].part.empty() && package_.sheet_part(index).has_cells(); }

  static bool moved_past_sheet(int row, const xlsx::InsertedRows& rows) {
    return row >= rows.row && static_cast<long>(row) + rows.count > xlsx::kMaxRow;
  }

  bool has_sheet(const std::string& name) const {
    const auto& sheets = package_.sheets();
    return std::any_of(sheets.begin(), sheets.end(), [&](const auto& sheet) { return sheet.name == name; });
  }

  std::size_t sheet_index(const std::string& name) const {
    const auto& sheets = package_.sheets();
    for (std::size_t i = 0; i < sheets.size(); ++i) {
      if (sheets[i].name == name) return i;
    }
    throw EngineError(EngineErrorKind::NotFound, fmt::format("No sheet named '{}'", name));
  }

  // The sheet that an edit of cells goes to: a chart sheet or a dialog
  // sheet has none, and is kept as it is.
  std::size_t cell_sheet_index(const std::string& name) const {
    const std::size_t index = sheet_index(name);
    const WorkbookPackage::Sheet& sheet = package_.sheets()[index];
    if (!sheet.has_cells()) {
      const char* kind = sheet.kind == WorkbookPackage::SheetKind::Chartsheet ? "chart sheet" : "dialog sheet";
      throw EngineError(EngineErrorKind::InvalidOperation, fmt::format("Sheet '{}' is a {}: it has no cells", name, kind));
    }
    return index;
  }

  pugi::xml_node name_node(const std::string& name) const {
    const std::string wanted = ascii_lower(name);
    for (pugi::xml_node node : package_.workbook_names()) {
      if (ascii_lower(node.attribute("name").value()) == wanted) return node;
    }
    return {};
  }

  WorkbookPackage package_;
};

}  // namespace

std::unique_ptr<Document> open_document(const std::string& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  return std::make_unique<InProcessDocument>(error ? path : absolute.string());
}

}  // namespace ov::engine
