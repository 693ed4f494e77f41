// A check of a saved workbook against the rules Excel "repairs" a file for
// (it drops the offending parts and tells the user so). LibreOffice and this
// project's reader open such files without a word, so they cannot judge a
// filled workbook: the engine's and the export's tests run this check on
// what they save. Only the tests include this.
//
// Rules checked: rows in ascending order and cells in column order, each
// cell on its own row; no overlapping merged areas, array formulas or
// tables, no table over a merged area, no formula inside another cell's
// array; a table's header cells equal to its column names and its column
// count equal to its width; the counts that elements carry; a content type
// for every part; and every reference the package check follows.
#pragma once

#include <pugixml.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/sheet_part.h"
#include "platform/text/ascii.h"
#include "platform/xlsx/cell_ref.h"
#include "platform/xlsx/package_check.h"
#include "platform/xlsx/package_paths.h"
#include "platform/xlsx/relationships.h"
#include "platform/xlsx/xlsx_error.h"
#include "platform/xlsx/xml_part.h"
#include "platform/xlsx/zip_package.h"

namespace ov::test {

class ExcelRulesCheck {
 public:
  // The rules the file at `path` breaks, one line each; empty when none.
  static std::vector<std::string> violations(const std::string& path) {
    ExcelRulesCheck check(path);
    check.run();
    return check.problems_;
  }

 private:
  explicit ExcelRulesCheck(const std::string& path) : package_(xlsx::ZipPackage::open(path)) {}

  struct Related {
    std::string type;
    std::string target;
  };
  struct PlacedTable {
    std::string name;
    xlsx::CellRange range;
  };

  void run() {
    try {
      xlsx::check_package_references(package_, xlsx::CheckDepth::StructureAndCells);
    } catch (const xlsx::XlsxError& error) {
      problems_.push_back(error.what());
    }
    check_content_types();
    std::string workbook_part;
    for (const auto& [id, related] : relationships("")) {
      if (ends_with(related.type, "/officeDocument")) workbook_part = related.target;
    }
    if (workbook_part.empty() || !package_.has_entry(workbook_part)) return;
    auto workbook_relations = relationships(workbook_part);
    for (const auto& [id, related] : workbook_relations) {
      if (ends_with(related.type, "/sharedStrings")) load_shared_strings(related.target);
    }
    xlsx::XmlPart workbook(package_, workbook_part);
    for (pugi::xml_node sheet : child(workbook.root(), "sheets").children()) {
      auto found = workbook_relations.find(xlsx::prefixed_attribute(sheet, "id").value());
      if (found == workbook_relations.end() || !package_.has_entry(found->second.target)) continue;
      if (!ends_with(found->second.type, "/worksheet")) continue;
      check_sheet(sheet.attribute("name").value(), found->second.target);
    }
  }

  // ----- Package ---------------------------------------------------------------

  void check_content_types() {
    xlsx::XmlPart types(package_, "[Content_Types].xml");
    std::map<std::string, bool> defaults, overrides;
    for (pugi::xml_node node : types.root().children()) {
      if (has(node, "Default")) defaults[ascii_lower(node.attribute("Extension").value())] = true;
      if (has(node, "Override")) overrides[ascii_lower(std::string(node.attribute("PartName").value()).substr(1))] = true;
    }
    for (const std::string& name : package_.entry_names()) {
      if (name == "[Content_Types].xml" || name.empty() || name.back() == '/') continue;
      if (overrides.count(ascii_lower(name))) continue;
      std::size_t dot = name.rfind('.');
      if (dot == std::string::npos || !defaults.count(ascii_lower(name.substr(dot + 1)))) {
        add("part '{}' has no content type", name);
      }
    }
    for (const auto& [name, unused] : overrides) {
      bool present = std::any_of(package_.entry_names().begin(), package_.entry_names().end(),
                                 [&](const std::string& entry) { return ascii_lower(entry) == name; });
      if (!present) add("content type given for missing part '{}'", name);
    }
  }

  std::map<std::string, Related> relationships(const std::string& part) {
    std::map<std::string, Related> result;
    const std::string rels = xlsx::rels_part_for(part);
    if (!package_.has_entry(rels)) return result;
    for (xlsx::Relationship& relationship : xlsx::read_relationships(xlsx::XmlPart(package_, rels), part)) {
      if (!relationship.external) result[relationship.id] = Related{relationship.type, relationship.target};
    }
    return result;
  }

  void load_shared_strings(const std::string& part) {
    if (!package_.has_entry(part)) return;
    xlsx::XmlPart document(package_, part);
    for (pugi::xml_node item : document.root().children()) {
      if (has(item, "si")) shared_strings_.push_back(text_of(item));
    }
  }

  // ----- Sheets ----------------------------------------------------------------

  void check_sheet(const std::string& sheet, const std::string& part) {
    xlsx::XmlPart document(package_, part);
    pugi::xml_node root = document.root();
    std::map<std::pair<int, int>, std::string> texts;  // (row, column) -> cell text
    std::vector<std::pair<xlsx::CellRange, xlsx::CellRange>> arrays;         // (master cell, array range)
    std::vector<xlsx::CellRange> formula_cells;
    check_cells(sheet, child(root, "sheetData"), texts, arrays, formula_cells);
    check_arrays(sheet, arrays, formula_cells);
    std::vector<xlsx::CellRange> merges = areas_of(sheet, child(root, "mergeCells"), "mergeCell", "ref");
    expect_no_overlap(sheet, "merged areas", named(merges));
    expect_count(sheet, child(root, "mergeCells"), "mergeCell");
    expect_count(sheet, child(root, "dataValidations"), "dataValidation");
    check_tables(sheet, part, texts, merges);
  }

  void check_cells(const std::string& sheet, pugi::xml_node data, std::map<std::pair<int, int>, std::string>& texts,
                   std::vector<std::pair<xlsx::CellRange, xlsx::CellRange>>& arrays, std::vector<xlsx::CellRange>& formula_cells) {
    int previous_row = 0;
    for (pugi::xml_node row : data.children()) {
      if (!has(row, "row")) continue;
      int number = row.attribute("r").as_int(0);
      if (number <= previous_row) add("{}: row {} comes after row {}", sheet, number, previous_row);
      previous_row = number;
      int previous_column = 0;
      for (pugi::xml_node cell : row.children()) {
        if (!has(cell, "c")) continue;
        auto ref = xlsx::parse_cell_ref(cell.attribute("r").value());
        if (!ref || ref->row != number) {
          add("{}: cell '{}' is not on row {}", sheet, cell.attribute("r").value(), number);
          continue;
        }
        if (ref->col <= previous_column) add("{}: cell {} is out of column order", sheet, cell.attribute("r").value());
        previous_column = ref->col;
        texts[{number, ref->col}] = cell_text(cell);
        pugi::xml_node formula = child(cell, "f");
        if (!formula) continue;
        xlsx::CellRange at{number, ref->col, number, ref->col};
        formula_cells.push_back(at);
        if (std::string_view(formula.attribute("t").value()) == "array") {
          auto areas = xlsx::parse_sqref(formula.attribute("ref").value());
          arrays.emplace_back(at, areas.empty() ? at : areas.front());
        }
      }
    }
  }

  void check_arrays(const std::string& sheet, const std::vector<std::pair<xlsx::CellRange, xlsx::CellRange>>& arrays,
                    const std::vector<xlsx::CellRange>& formula_cells) {
    std::vector<std::pair<std::string, xlsx::CellRange>> ranges;
    for (const auto& [master, range] : arrays) {
      if (range.top != master.top || range.left != master.left) {
        add("{}: array formula of {} does not start at its cell", sheet, xlsx::format_range(master));
      }
      ranges.emplace_back("array " + xlsx::format_range(range), range);
      for (const xlsx::CellRange& cell : formula_cells) {
        if (range.contains(cell) && !(cell == master)) {
          add("{}: formula at {} lies inside the array {}", sheet, xlsx::format_range(cell), xlsx::format_range(range));
        }
      }
    }
    expect_no_overlap(sheet, "array formulas", ranges);
  }

  void check_tables(const std::string& sheet, const std::string& part,
                    const std::map<std::pair<int, int>, std::string>& texts, const std::vector<xlsx::CellRange>& merges) {
    std::vector<std::pair<std::string, xlsx::CellRange>> tables;
    for (const auto& [id, related] : relationships(part)) {
      if (!ends_with(related.type, "/table") || !package_.has_entry(related.target)) continue;
      xlsx::XmlPart document(package_, related.target);
      pugi::xml_node table = document.root();
      std::string name = table.attribute("displayName").value();
      auto areas = xlsx::parse_sqref(table.attribute("ref").value());
      if (areas.empty()) continue;  // the package check reports it
      const xlsx::CellRange range = areas.front();
      tables.emplace_back("table " + name, range);
      for (const xlsx::CellRange& merge : merges) {
        if (merge.intersects(range)) add("{}: table {} covers the merged area {}", sheet, name, xlsx::format_range(merge));
      }
      pugi::xml_node columns = child(table, "tableColumns");
      expect_count(sheet, columns, "tableColumn");
      std::vector<std::string> names;
      for (pugi::xml_node column : columns.children()) {
        if (has(column, "tableColumn")) names.push_back(column.attribute("name").value());
      }
      if (static_cast<int>(names.size()) != range.width()) {
        add("{}: table {} has {} columns over {} cells", sheet, name, names.size(), range.width());
        continue;
      }
      if (std::string_view(table.attribute("headerRowCount").value()) == "0") continue;
      for (int i = 0; i < range.width(); ++i) {
        auto cell = texts.find({range.top, range.left + i});
        std::string header = cell == texts.end() ? "" : cell->second;
        if (header != names[static_cast<std::size_t>(i)]) {
          add("{}: table {} names column {} '{}' but its header cell holds '{}'", sheet, name, i + 1,
              names[static_cast<std::size_t>(i)], header);
        }
      }
    }
    expect_no_overlap(sheet, "tables", tables);
  }

  // ----- Helpers ---------------------------------------------------------------

  std::string cell_text(pugi::xml_node cell) const {
    std::string_view type = cell.attribute("t").value();
    if (type == "inlineStr") return text_of(child(cell, "is"));
    std::string value = child(cell, "v").text().get();
    if (type == "s") {
      std::size_t index = static_cast<std::size_t>(std::strtoul(value.c_str(), nullptr, 10));
      return index < shared_strings_.size() ? shared_strings_[index] : "";
    }
    return value;
  }

  // The text of a string item: its <t>, or its runs' <t>s joined.
  static std::string text_of(pugi::xml_node item) {
    std::string text;
    for (pugi::xml_node node : item.children()) {
      if (has(node, "t")) text += node.text().get();
      if (has(node, "r")) text += child(node, "t").text().get();
    }
    return text;
  }

  std::vector<xlsx::CellRange> areas_of(const std::string&, pugi::xml_node parent, std::string_view element, const char* attribute) {
    std::vector<xlsx::CellRange> areas;
    for (pugi::xml_node node : parent.children()) {
      if (!has(node, element)) continue;
      for (const xlsx::CellRange& area : xlsx::parse_sqref(node.attribute(attribute).value())) areas.push_back(area);
    }
    return areas;
  }

  static std::vector<std::pair<std::string, xlsx::CellRange>> named(const std::vector<xlsx::CellRange>& areas) {
    std::vector<std::pair<std::string, xlsx::CellRange>> result;
    for (const xlsx::CellRange& area : areas) result.emplace_back(xlsx::format_range(area), area);
    return result;
  }

  void expect_no_overlap(const std::string& sheet, const char* what,
                         const std::vector<std::pair<std::string, xlsx::CellRange>>& areas) {
    for (std::size_t i = 0; i < areas.size(); ++i) {
      for (std::size_t j = i + 1; j < areas.size(); ++j) {
        if (areas[i].second.intersects(areas[j].second)) {
          add("{}: overlapping {}: {} and {}", sheet, what, areas[i].first, areas[j].first);
        }
      }
    }
  }

  void expect_count(const std::string& sheet, pugi::xml_node parent, std::string_view element) {
    if (!parent || !parent.attribute("count")) return;
    int count = 0;
    for (pugi::xml_node node : parent.children()) count += has(node, element) ? 1 : 0;
    if (parent.attribute("count").as_int(-1) != count) {
      add("{}: {} says count={} but holds {}", sheet, parent.name(), parent.attribute("count").value(), count);
    }
  }


  static pugi::xml_node child(pugi::xml_node parent, std::string_view local) { return xlsx::child_named(parent, local); }
  static bool has(pugi::xml_node node, std::string_view local) {
    return node.type() == pugi::node_element && xlsx::has_local_name(node, local);
  }
  static bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
  }

  template <typename... Args>
  void add(fmt::format_string<Args...> format, Args&&... args) {
    problems_.push_back(fmt::format(format, std::forward<Args>(args)...));
  }

  xlsx::ZipPackage package_;
  std::vector<std::string> shared_strings_;
  std::vector<std::string> problems_;
};

}  // namespace ov::test
