#include "platform/engine/drawing_part.h"

#include <fmt/format.h>

#include <string_view>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/xlsx/xml_part.h"

namespace ov::engine {
namespace {

// The sheet row (from 1) of a marker; the marker counts rows from 0.
int marker_row(pugi::xml_node marker) { return xlsx::child_named(marker, "row").text().as_int(0) + 1; }
int marker_column(pugi::xml_node marker) { return xlsx::child_named(marker, "col").text().as_int(0) + 1; }

void move_marker(pugi::xml_node marker, int count) {
  pugi::xml_node row = xlsx::child_named(marker, "row");
  row.text().set(row.text().as_int(0) + count);
}

// What the anchor places, by the name its producer gave it.
std::string anchored_name(pugi::xml_node anchor) {
  std::vector<pugi::xml_node> pending{anchor};
  while (!pending.empty()) {
    pugi::xml_node node = pending.back();
    pending.pop_back();
    for (pugi::xml_node child : node.children()) {
      if (child.type() != pugi::node_element) continue;
      if (xlsx::local_name(child) == "cNvPr") return child.attribute("name").value();
      pending.push_back(child);
    }
  }
  return {};
}

std::string_view kind_of(pugi::xml_node anchor) {
  for (pugi::xml_node child : anchor.children()) {
    const std::string_view local = xlsx::local_name(child);
    if (local == "graphicFrame") return "chart";
    if (local == "pic") return "picture";
    if (local == "sp" || local == "cxnSp") return "shape";
    if (local == "grpSp") return "group";
  }
  return "object";
}

}  // namespace

DrawingPart::DrawingPart(const std::string& file, std::string part_name, std::string bytes) try
    : xml_(std::move(part_name), std::move(bytes), file, xlsx::XmlText::AsWritten) {
} catch (const xlsx::XlsxError& e) {
  throw EngineError(EngineErrorKind::InvalidWorkbook, e.what());
}

// Anchors sit at the top of the drawing, or inside an mc:AlternateContent
// choice and fallback.
std::vector<DrawingPart::Anchor> DrawingPart::anchors() const {
  std::vector<Anchor> found;
  std::vector<pugi::xml_node> pending{xml_.root()};
  while (!pending.empty()) {
    pugi::xml_node node = pending.back();
    pending.pop_back();
    for (pugi::xml_node child : node.children()) {
      if (child.type() != pugi::node_element) continue;
      const std::string_view local = xlsx::local_name(child);
      if (local == "twoCellAnchor" || local == "oneCellAnchor") {
        pugi::xml_node from = xlsx::child_named(child, "from");
        if (from) found.push_back(Anchor{from, local == "twoCellAnchor" ? xlsx::child_named(child, "to") : pugi::xml_node(), child});
      } else if (local == "AlternateContent" || local == "Choice" || local == "Fallback") {
        pending.push_back(child);
      }
    }
  }
  return found;
}

bool DrawingPart::reaches(int row) const {
  for (const Anchor& anchor : anchors()) {
    if (marker_row(anchor.from) >= row) return true;
  }
  return false;
}

std::string DrawingPart::object_in(const xlsx::CellRange& area) const {
  for (const Anchor& anchor : anchors()) {
    const pugi::xml_node last = anchor.to ? anchor.to : anchor.from;
    const xlsx::CellRange box{marker_row(anchor.from), marker_column(anchor.from), marker_row(last), marker_column(last)};
    if (box.intersects(area)) return fmt::format("the {} '{}'", kind_of(anchor.anchor), anchored_name(anchor.anchor));
  }
  return {};
}

std::string DrawingPart::insertion_blocker(const xlsx::InsertedRows& rows) const {
  for (const Anchor& anchor : anchors()) {
    const pugi::xml_node last = anchor.to ? anchor.to : anchor.from;
    if (marker_row(anchor.from) >= rows.row && static_cast<long>(marker_row(last)) + rows.count > xlsx::kMaxRow) {
      return fmt::format("the {} '{}' would leave the sheet", kind_of(anchor.anchor), anchored_name(anchor.anchor));
    }
  }
  return {};
}

// An object that starts on a moved row goes down whole; one that starts
// above the inserted rows is beside them and keeps its place and size.
void DrawingPart::follow_inserted_rows(const xlsx::InsertedRows& rows) {
  for (const Anchor& anchor : anchors()) {
    if (marker_row(anchor.from) < rows.row) continue;
    move_marker(anchor.from, rows.count);
    if (anchor.to) move_marker(anchor.to, rows.count);
    xml_.mark_modified();
  }
}

}  // namespace ov::engine
