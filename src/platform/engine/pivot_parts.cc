#include "platform/engine/pivot_parts.h"

#include <fmt/format.h>

#include "platform/engine/engine.h"
#include "platform/text/ascii.h"

namespace ov::engine {
namespace {

}  // namespace

// ----- Cache definition ------------------------------------------------------------

PivotCachePart::PivotCachePart(const std::string& file, std::string part_name, std::string bytes) try
    : xml_(std::move(part_name), std::move(bytes), file, xlsx::XmlText::AsWritten) {
} catch (const xlsx::XlsxError& e) {
  throw EngineError(EngineErrorKind::InvalidWorkbook, e.what());
}

// A source in another workbook carries a relationship id: it is not ours.
pugi::xml_node PivotCachePart::worksheet_source() const {
  pugi::xml_node source = xml_.child(xml_.child(xml_.root(), "cacheSource"), "worksheetSource");
  if (!source || xlsx::relationship_id(source)) return {};
  return source;
}

std::optional<std::pair<std::string, xlsx::CellRange>> PivotCachePart::source_range() const {
  pugi::xml_node source = worksheet_source();
  if (!source || !source.attribute("ref") || !source.attribute("sheet")) return std::nullopt;
  auto range = xlsx::parse_cell_range(source.attribute("ref").value());
  if (!range) return std::nullopt;
  return std::make_pair(std::string(source.attribute("sheet").value()), *range);
}

std::string PivotCachePart::source_name() const {
  pugi::xml_node source = worksheet_source();
  return source ? source.attribute("name").value() : "";
}

void PivotCachePart::follow_inserted_rows(const xlsx::InsertedRows& rows) {
  auto source = source_range();
  if (!source || !ascii_equals_ignoring_case(source->first, rows.sheet)) return;
  xlsx::CellRange range = source->second;
  if (range.top >= rows.row) range.top += rows.count;
  if (range.bottom >= rows.row) range.bottom += rows.count;
  if (range == source->second) return;
  worksheet_source().attribute("ref").set_value(xlsx::format_range(range).c_str());
  xml_.mark_modified();
}

void PivotCachePart::follow_grown_rows(const xlsx::GrownRows& grown) {
  auto source = source_range();
  if (!source || !ascii_equals_ignoring_case(source->first, grown.sheet)) return;
  pugi::xml_attribute ref = worksheet_source().attribute("ref");
  const std::string after = xlsx::grow_covering_ranges(ref.value(), grown, true);
  if (after == ref.value()) return;
  ref.set_value(after.c_str());
  xml_.mark_modified();
}

void PivotCachePart::refresh_on_load() {
  pugi::xml_attribute refresh = xml_.root().attribute("refreshOnLoad");
  if (refresh && std::string_view(refresh.value()) == "1") return;
  if (!refresh) refresh = xml_.root().append_attribute("refreshOnLoad");
  refresh.set_value("1");
  xml_.mark_modified();
}

// ----- Pivot table -----------------------------------------------------------------

PivotTablePart::PivotTablePart(const std::string& file, std::string part_name, std::string bytes) try
    : xml_(std::move(part_name), std::move(bytes), file, xlsx::XmlText::AsWritten) {
} catch (const xlsx::XlsxError& e) {
  throw EngineError(EngineErrorKind::InvalidWorkbook, e.what());
}

std::optional<xlsx::CellRange> PivotTablePart::location() const {
  return xlsx::parse_cell_range(xml_.child(xml_.root(), "location").attribute("ref").value());
}

bool PivotTablePart::reaches(int row) const {
  auto place = location();
  return place && place->top >= row;
}

std::string PivotTablePart::object_in(const xlsx::CellRange& area) const {
  auto place = location();
  if (!place || !place->intersects(area)) return {};
  return fmt::format("the pivot table '{}'", xml_.root().attribute("name").value());
}

std::string PivotTablePart::insertion_blocker(const xlsx::InsertedRows& rows) const {
  auto place = location();
  if (!place) return {};
  if (place->top < rows.row && place->bottom >= rows.row) {
    return fmt::format("the pivot table '{}' at {} reaches across row {}", xml_.root().attribute("name").value(),
                       xlsx::format_range(*place), rows.row);
  }
  if (place->top >= rows.row && static_cast<long>(place->bottom) + rows.count > xlsx::kMaxRow) {
    return fmt::format("the pivot table '{}' would leave the sheet", xml_.root().attribute("name").value());
  }
  return {};
}

void PivotTablePart::follow_inserted_rows(const xlsx::InsertedRows& rows) {
  auto place = location();
  if (!place || place->top < rows.row) return;
  place->top += rows.count;
  place->bottom += rows.count;
  xml_.child(xml_.root(), "location").attribute("ref").set_value(xlsx::format_range(*place).c_str());
  xml_.mark_modified();
}

}  // namespace ov::engine
