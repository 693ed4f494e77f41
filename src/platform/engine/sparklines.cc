#include "platform/engine/sparklines.h"

#include <optional>
#include <vector>

#include "platform/xlsx/xml_part.h"

namespace ov::engine {
namespace {

std::optional<xlsx::CellRange> cell_of(pugi::xml_node sparkline) {
  auto areas = xlsx::parse_sqref(xlsx::child_named(sparkline, "sqref").text().get());
  if (areas.size() != 1) return std::nullopt;
  return areas.front();
}

void set_cell(pugi::xml_node sparkline, const xlsx::CellRange& cell) {
  xlsx::child_named(sparkline, "sqref").text().set(xlsx::format_range(cell).c_str());
}

}  // namespace

// extLst > ext > x14:sparklineGroups > x14:sparklineGroup > x14:sparklines
// > x14:sparkline.
template <typename Visit>
void Sparklines::each_sparkline(Visit&& visit) const {
  std::vector<pugi::xml_node> found;
  for (pugi::xml_node list : worksheet_.children()) {
    if (xlsx::local_name(list) != "extLst") continue;
    for (pugi::xml_node ext : list.children()) {
      for (pugi::xml_node group : xlsx::child_named(ext, "sparklineGroups").children()) {
        for (pugi::xml_node sparkline : xlsx::child_named(group, "sparklines").children()) {
          if (xlsx::local_name(sparkline) == "sparkline") found.push_back(sparkline);
        }
      }
    }
  }
  for (pugi::xml_node sparkline : found) visit(sparkline);
}

// A group's dates (xm:f of the group, the cells of its date axis).
std::vector<pugi::xml_node> Sparklines::date_ranges() const {
  std::vector<pugi::xml_node> found;
  for (pugi::xml_node list : worksheet_.children()) {
    if (xlsx::local_name(list) != "extLst") continue;
    for (pugi::xml_node ext : list.children()) {
      for (pugi::xml_node group : xlsx::child_named(ext, "sparklineGroups").children()) {
        if (pugi::xml_node axis = xlsx::child_named(group, "f")) found.push_back(axis);
      }
    }
  }
  return found;
}

bool Sparklines::repeat_down(const xlsx::CellRange& area) {
  bool changed = false;
  each_sparkline([&](pugi::xml_node sparkline) {
    auto cell = cell_of(sparkline);
    if (!cell || !area.contains(*cell)) return;
    changed = true;
    if (cell->top != area.top) {
      sparkline.parent().remove_child(sparkline);
      return;
    }
    const std::string data = xlsx::child_named(sparkline, "f").text().get();
    pugi::xml_node after = sparkline;
    for (int row = area.top + 1; row <= area.bottom; ++row) {
      after = sparkline.parent().insert_copy_after(sparkline, after);
      const int shift = row - area.top;
      xlsx::child_named(after, "f").text().set(xlsx::shift_formula(data, shift, 0).c_str());
      set_cell(after, xlsx::CellRange{cell->top + shift, cell->left, cell->bottom + shift, cell->right});
    }
  });
  return changed;
}

bool Sparklines::can_follow_inserted_rows(const xlsx::InsertedRows& rows, bool on_sheet) const {
  bool can = true;
  for (pugi::xml_node dates : date_ranges()) {
    can = can && xlsx::insert_rows_in_formula(dates.text().get(), rows, on_sheet).has_value();
  }
  each_sparkline([&](pugi::xml_node sparkline) {
    can = can && xlsx::insert_rows_in_formula(xlsx::child_named(sparkline, "f").text().get(), rows, on_sheet).has_value();
  });
  return can;
}

bool Sparklines::follow_inserted_rows(const xlsx::InsertedRows& rows, bool on_sheet) {
  bool changed = false;
  for (pugi::xml_node dates : date_ranges()) {
    auto moved = xlsx::insert_rows_in_formula(dates.text().get(), rows, on_sheet);
    if (moved && *moved != dates.text().get()) {
      dates.text().set(moved->c_str());
      changed = true;
    }
  }
  each_sparkline([&](pugi::xml_node sparkline) {
    pugi::xml_node data = xlsx::child_named(sparkline, "f");
    auto moved = xlsx::insert_rows_in_formula(data.text().get(), rows, on_sheet);
    if (moved && *moved != data.text().get()) {
      data.text().set(moved->c_str());
      changed = true;
    }
    auto cell = cell_of(sparkline);
    if (!on_sheet || !cell || cell->top < rows.row) return;
    set_cell(sparkline, xlsx::CellRange{cell->top + rows.count, cell->left, cell->bottom + rows.count, cell->right});
    changed = true;
  });
  return changed;
}

// A sparkline on one of the grown rows draws that row: the fill repeats it
// on each row instead. A sparkline draws one row or one column, never a
// block.
bool Sparklines::follow_grown_rows(const xlsx::GrownRows& grown, bool on_sheet) {
  bool changed = false;
  each_sparkline([&](pugi::xml_node sparkline) {
    auto cell = cell_of(sparkline);
    if (cell && on_sheet && cell->top >= grown.top && cell->top <= grown.bottom) return;
    pugi::xml_node data = xlsx::child_named(sparkline, "f");
    const std::string after = xlsx::grow_covering_ranges(data.text().get(), grown, on_sheet);
    if (after == data.text().get()) return;
    auto block = xlsx::parse_range_ref(after);
    if (!block || (block->width() != 1 && block->height() != 1)) return;
    data.text().set(after.c_str());
    changed = true;
  });
  return changed;
}

}  // namespace ov::engine
