#include "platform/engine/sheet_part.h"

#include "platform/formula/package_model.h"

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <unordered_map>

#include "platform/engine/cell_text.h"
#include "platform/engine/sparklines.h"
#include "platform/engine/sheet_xml.h"
#include "platform/xlsx/cell_ref.h"
#include "platform/xlsx/formula_shift.h"
#include "platform/xlsx/xml_part.h"

namespace ov::engine {

// ----- Inserted rows -----------------------------------------------------------

namespace {

// Objects of a worksheet anchored to cells (or to rows) that an insertion
// here would leave behind: a sheet holding one keeps its rows.
constexpr std::string_view kAnchoredElements[] = {"protectedRanges", "scenarios", "dataConsolidate",
                                                  "cellWatches", "smartTags", "customSheetViews"};

// Form controls and embedded objects carry their place on the sheet in an
// anchor (from and to markers, rows from 0), in the sheet part itself or
// inside an mc:AlternateContent. Like drawings, they go down whole when
// they start on a moved row.
bool move_object_anchors(pugi::xml_node list, const xlsx::InsertedRows& rows) {
  bool moved = false;
  std::vector<pugi::xml_node> pending{list};
  while (!pending.empty()) {
    pugi::xml_node node = pending.back();
    pending.pop_back();
    for (pugi::xml_node child : node.children()) {
      if (child.type() != pugi::node_element) continue;
      if (xlsx::local_name(child) != "anchor") {
        pending.push_back(child);
        continue;
      }
      pugi::xml_node from = xlsx::child_named(xlsx::child_named(child, "from"), "row");
      if (!from || from.text().as_int(0) + 1 < rows.row) continue;
      from.text().set(from.text().as_int(0) + rows.count);
      if (pugi::xml_node to = xlsx::child_named(xlsx::child_named(child, "to"), "row")) {
        to.text().set(to.text().as_int(0) + rows.count);
      }
      moved = true;
    }
  }
  return moved;
}

// A manual page break above row r has the id r - 1: the breaks above the
// moved rows go down with them.
void move_row_breaks(pugi::xml_node breaks, const xlsx::InsertedRows& rows) {
  for (pugi::xml_node brk : breaks.children()) {
    pugi::xml_attribute id = brk.attribute("id");
    if (id && id.as_int(0) + 1 >= rows.row) id.set_value(id.as_int(0) + rows.count);
  }
}

int moved_row(int row, const xlsx::InsertedRows& rows) { return row >= rows.row ? row + rows.count : row; }

xlsx::CellRange moved_range(const xlsx::CellRange& range, const xlsx::InsertedRows& rows) {
  return xlsx::CellRange{moved_row(range.top, rows), range.left, moved_row(range.bottom, rows), range.right};
}

// Each area of a ref or sqref attribute (or text) moved; nothing to do when
// none moves, so untouched parts keep their bytes.
bool move_areas(std::string_view text, const xlsx::InsertedRows& rows, std::string& moved) {
  auto areas = xlsx::parse_sqref(text);
  bool changed = false;
  for (xlsx::CellRange& area : areas) {
    const xlsx::CellRange after = moved_range(area, rows);
    changed = changed || after != area;
    area = after;
  }
  moved = sheet_xml::sqref_text(areas);
  return changed;
}

void move_ref_attribute(pugi::xml_node element, const char* attribute, const xlsx::InsertedRows& rows) {
  if (!element.attribute(attribute)) return;
  std::string moved;
  if (move_areas(element.attribute(attribute).value(), rows, moved)) element.attribute(attribute).set_value(moved.c_str());
}

bool is_formula_element(std::string_view local) {
  return local == "formula" || local == "formula1" || local == "formula2" || local == "f";
}

}  // namespace

// The formula elements of the cells and of the conditional formats and
// data validations.
std::vector<pugi::xml_node> SheetPart::formula_nodes() {
  std::vector<pugi::xml_node> nodes;
  if (!xml_.child(xml_.root(), "sheetData")) return nodes;  // a chart sheet
  index_rows();
  for (auto& [number, row] : rows_) {
    for (pugi::xml_node cell = row.first_child(); cell; cell = cell.next_sibling()) {
      if (!sheet_xml::is_cell(cell)) continue;
      if (pugi::xml_node formula = xlsx::child_named(cell, "f")) nodes.push_back(formula);
    }
  }
  std::function<void(pugi::xml_node)> visit = [&](pugi::xml_node node) {
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
      if (child.type() != pugi::node_element) continue;
      if (is_formula_element(xlsx::local_name(child))) {
        nodes.push_back(child);
      } else {
        visit(child);
      }
    }
  };
  for (auto& [rule, x14] : ranged_rules()) visit(rule);
  return nodes;
}

std::string SheetPart::content_in(const xlsx::CellRange& area) {
  index_rows();
  // Cells in the area that belong to an array formula entered above it.
  std::vector<xlsx::CellRange> array_results;
  for (auto it = rows_.begin(); it != rows_.end() && it->first < area.top; ++it) {
    for (pugi::xml_node cell : it->second.children()) {
      pugi::xml_node formula = xlsx::child_named(cell, "f");
      if (!formula || std::string_view(formula.attribute("t").value()) != "array") continue;
      if (auto ref = xlsx::parse_cell_range(formula.attribute("ref").value())) array_results.push_back(*ref);
    }
  }
  for (auto it = rows_.lower_bound(area.top); it != rows_.end() && it->first <= area.bottom; ++it) {
    for (pugi::xml_node cell = it->second.first_child(); cell; cell = cell.next_sibling()) {
      const int column = sheet_xml::cell_column(cell);
      if (column < area.left || column > area.right) continue;
      if (!xlsx::child_named(cell, "v") && !xlsx::child_named(cell, "f") && !xlsx::child_named(cell, "is")) continue;
      const xlsx::CellRange at{it->first, column, it->first, column};
      if (std::any_of(array_results.begin(), array_results.end(), [&](const xlsx::CellRange& r) { return r.contains(at); })) {
        continue;
      }
      return fmt::format("the cell {}", sheet_xml::cell_name(it->first, column));
    }
  }
  for (pugi::xml_node merge : xml_.child(xml_.root(), "mergeCells").children()) {
    for (const xlsx::CellRange& merged : xlsx::parse_sqref(merge.attribute("ref").value())) {
      if (merged.intersects(area)) return fmt::format("the merged cells {}", xlsx::format_range(merged));
    }
  }
  for (pugi::xml_node link : hyperlinks_node().children()) {
    for (const xlsx::CellRange& linked : xlsx::parse_sqref(link.attribute("ref").value())) {
      if (linked.intersects(area)) return fmt::format("the link on {}", xlsx::format_range(linked));
    }
  }
  return {};
}

bool SheetPart::has_content_from(int row) {
  index_rows();
  for (auto it = rows_.lower_bound(row); it != rows_.end(); ++it) {
    if (sheet_xml::row_span(it->second).first != 0) return true;
  }
  for (const auto& fill : fills_) {
    if (fill->area().bottom >= row) return true;
  }
  auto reaches = [row](std::string_view text) {
    auto areas = xlsx::parse_sqref(text);
    return std::any_of(areas.begin(), areas.end(), [row](const xlsx::CellRange& area) { return area.bottom >= row; });
  };
  const pugi::xml_node root = xml_.root();
  for (const char* list : {"mergeCells", "hyperlinks"}) {
    for (pugi::xml_node item : xml_.child(root, list).children()) {
      if (reaches(item.attribute("ref").value())) return true;
    }
  }
  for (auto& [rule, x14] : ranged_rules()) {
    if (reaches(sheet_xml::sqref_text(sheet_xml::rule_areas(rule, x14)))) return true;
  }
  return false;
}

namespace {

// What an anchored element holds, for the message that it keeps rows put.
std::string anchored_object(std::string_view element) {
  if (element == "protectedRanges") return "its protected ranges";
  if (element == "dataConsolidate") return "its data consolidation";
  if (element == "cellWatches") return "its watched cells";
  if (element == "smartTags") return "its smart tags";
  if (element == "customSheetViews") return "its custom views";
  return fmt::format("its {}", element);
}

}  // namespace

std::string SheetPart::insertion_blocker(const xlsx::InsertedRows& rows) {
  index_rows();
  const pugi::xml_node root = xml_.root();
  for (std::string_view element : kAnchoredElements) {
    if (xml_.child(root, std::string(element).c_str())) return anchored_object(element);
  }
  for (const auto& fill : fills_) {
    if (fill->area().bottom >= rows.row) return fmt::format("the rows filled at {}", xlsx::format_range(fill->area()));
  }
  if (!rows_.empty() && moved_row(rows_.rbegin()->first, rows) > xlsx::kMaxRow) return "rows would leave the sheet";
  for (pugi::xml_node formula : formula_nodes()) {
    const std::string_view kind = formula.attribute("t").value();
    const std::string at = formula.parent().attribute("r").value();
    if (kind == "dataTable") return fmt::format("the data table at {}", at);
    if (kind == "array") {
      auto ref = xlsx::parse_cell_range(formula.attribute("ref").value());
      if (ref && ref->top < rows.row && ref->bottom >= rows.row) {
        return fmt::format("the array formula at {} reaches across row {}", xlsx::format_range(*ref), rows.row);
      }
    }
  }
  return formula_blocker(rows, true);
}

// A hyperlink to a place in the workbook names its cell in "location".
std::string SheetPart::formula_blocker(const xlsx::InsertedRows& rows, bool on_sheet) {
  for (pugi::xml_node formula : formula_nodes()) {
    if (!xlsx::insert_rows_in_formula(formula.text().get(), rows, on_sheet)) {
      return fmt::format("the formula {} refers to several sheets at once", formula.text().get());
    }
  }
  for (pugi::xml_node link : hyperlinks_node().children()) {
    if (!xlsx::insert_rows_in_formula(link.attribute("location").value(), rows, on_sheet)) {
      return fmt::format("the link to {} refers to several sheets at once", link.attribute("location").value());
    }
  }
  if (!Sparklines(xml_.root()).can_follow_inserted_rows(rows, on_sheet)) {
    return "a sparkline's data refers to several sheets at once";
  }
  return {};
}

void SheetPart::follow_inserted_rows(const xlsx::InsertedRows& rows, bool on_sheet) {
  // The cells of a shared formula take their text from its first cell,
  // shifted: each becomes an ordinary formula so that each follows the
  // rows its own references point at.
  if (xml_.child(xml_.root(), "sheetData")) expand_shared_formulas();
  bool changed = false;
  auto follow = [&](std::string_view before, auto&& set) {
    auto after = xlsx::insert_rows_in_formula(before, rows, on_sheet);
    if (!after || *after == before) return;
    set(after->c_str());
    changed = true;
  };
  for (pugi::xml_node formula : formula_nodes()) {
    follow(formula.text().get(), [&](const char* text) { formula.text().set(text); });
  }
  for (pugi::xml_node link : hyperlinks_node().children()) {
    if (pugi::xml_attribute location = link.attribute("location")) {
      follow(location.value(), [&](const char* text) { location.set_value(text); });
    }
  }
  if (Sparklines(xml_.root()).follow_inserted_rows(rows, on_sheet)) changed = true;
  if (changed) xml_.mark_modified();
}

void SheetPart::insert_rows(const xlsx::InsertedRows& rows) {
  index_rows();
  follow_inserted_rows(rows, true);
  std::map<int, pugi::xml_node> renumbered;
  for (auto& [number, row] : rows_) {
    if (number < rows.row) {
      renumbered.emplace(number, row);
      continue;
    }
    const int moved = number + rows.count;
    row.attribute("r").set_value(moved);
    for (pugi::xml_node cell = row.first_child(); cell; cell = cell.next_sibling()) {
      if (!sheet_xml::is_cell(cell)) continue;
      cell.attribute("r").set_value(sheet_xml::cell_name(moved, sheet_xml::cell_column(cell)).c_str());
      if (pugi::xml_node formula = xlsx::child_named(cell, "f"); formula && formula.attribute("ref")) {
        move_ref_attribute(formula, "ref", rows);
      }
    }
    renumbered.emplace(moved, row);
  }
  rows_ = std::move(renumbered);
  const pugi::xml_node root = xml_.root();
  for (const char* list : {"mergeCells", "hyperlinks"}) {
    for (pugi::xml_node item : xml_.child(root, list).children()) move_ref_attribute(item, "ref", rows);
  }
  if (pugi::xml_node filter = xml_.child(root, "autoFilter")) move_ref_attribute(filter, "ref", rows);
  for (pugi::xml_node sort : {xml_.child(root, "sortState"), xml_.child(xml_.child(root, "autoFilter"), "sortState")}) {
    if (!sort) continue;
    move_ref_attribute(sort, "ref", rows);
    for (pugi::xml_node condition : sort.children()) move_ref_attribute(condition, "ref", rows);
  }
  for (pugi::xml_node ignored : xml_.child(root, "ignoredErrors").children()) move_ref_attribute(ignored, "sqref", rows);
  for (const char* list : {"controls", "oleObjects"}) {
    if (pugi::xml_node objects = xml_.child(root, list)) move_object_anchors(objects, rows);
  }
  move_row_breaks(xml_.child(root, "rowBreaks"), rows);
  for (auto& [rule, x14] : ranged_rules()) {
    std::string moved;
    if (move_areas(sheet_xml::sqref_text(sheet_xml::rule_areas(rule, x14)), rows, moved)) sheet_xml::set_rule_areas(rule, x14, xlsx::parse_sqref(moved));
  }
  xml_.mark_modified();
  cells_edited_ = true;
}

void SheetPart::follow_grown_rows(const xlsx::GrownRows& grown, bool on_sheet) {
  if (Sparklines(xml_.root()).follow_grown_rows(grown, on_sheet)) xml_.mark_modified();
  if (!on_sheet) return;
  pugi::xml_node filter = xml_.child(xml_.root(), "autoFilter");
  if (!filter || !filter.attribute("ref")) return;
  const std::string after = xlsx::grow_covering_ranges(filter.attribute("ref").value(), grown, true);
  if (after == filter.attribute("ref").value()) return;
  filter.attribute("ref").set_value(after.c_str());
  xml_.mark_modified();
}

}  // namespace ov::engine
