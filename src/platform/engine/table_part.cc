#include "platform/engine/table_part.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/text/ascii.h"

namespace ov::engine {
namespace {

int count_attribute(pugi::xml_node node, const char* name, int fallback) {
  pugi::xml_attribute attribute = node.attribute(name);
  if (!attribute) return fallback;
  int value = attribute.as_int(fallback);
  return value < 0 ? fallback : value;
}

void set_ref_text(pugi::xml_node node, const std::string& ref) {
  pugi::xml_attribute attribute = node.attribute("ref");
  if (!attribute) attribute = node.append_attribute("ref");
  attribute.set_value(ref.c_str());
}

}  // namespace

TablePart::TablePart(const std::string& file, std::string part_name, std::string bytes) try
    : xml_(std::move(part_name), std::move(bytes), file, xlsx::XmlText::AsWritten) {
  if (xlsx::local_name(xml_.root()) != "table") {
    throw EngineError(EngineErrorKind::InvalidWorkbook, fmt::format("Part '{}' is not a table", xml_.part_name()));
  }
  range();  // a table without a readable range is a broken package
} catch (const xlsx::XlsxError& e) {
  throw EngineError(EngineErrorKind::InvalidWorkbook, e.what());
}

std::string TablePart::name() const {
  const char* display = xml_.root().attribute("displayName").value();
  return *display ? display : xml_.root().attribute("name").value();
}

xlsx::CellRange TablePart::range() const {
  auto range = xlsx::parse_cell_range(xml_.root().attribute("ref").value());
  if (!range) throw EngineError(EngineErrorKind::InvalidWorkbook, fmt::format("Table part '{}' has no valid range", xml_.part_name()));
  return *range;
}

int TablePart::header_row_count() const { return count_attribute(xml_.root(), "headerRowCount", 1) > 0 ? 1 : 0; }

std::vector<std::string> TablePart::column_names() const {
  std::vector<std::string> names;
  pugi::xml_node columns = xml_.child(xml_.root(), "tableColumns");
  for (pugi::xml_node column : columns.children())
    if (xlsx::local_name(column) == "tableColumn") names.push_back(column.attribute("name").value());
  return names;
}

int TablePart::totals_row_count() const { return count_attribute(xml_.root(), "totalsRowCount", 0) > 0 ? 1 : 0; }

void TablePart::resize(const xlsx::CellRange& range) {
  xlsx::CellRange current = this->range();
  if (range.width() != current.width()) {
    throw EngineError(EngineErrorKind::InvalidOperation,
                      fmt::format("Table '{}' has {} columns; it cannot be resized to {}", name(),
                                  current.width(), xlsx::format_range(range)));
  }
  int headers = header_row_count();
  int totals = totals_row_count();
  if (range.height() < headers + totals + 1) {
    throw EngineError(EngineErrorKind::InvalidOperation, fmt::format("Range {} is too small for table '{}'", xlsx::format_range(range), name()));
  }
  pugi::xml_node root = xml_.root();
  set_ref_text(root, xlsx::format_range(range));
  // The filter covers the header and data rows, never the totals row; the
  // sort state covers the data rows only.
  xlsx::CellRange filtered{range.top, range.left, range.bottom - totals, range.right};
  if (pugi::xml_node filter = xml_.child(root, "autoFilter")) {
    set_ref_text(filter, xlsx::format_range(filtered));
    if (pugi::xml_node sort = xml_.child(filter, "sortState")) {
      set_ref_text(sort, xlsx::format_range(xlsx::CellRange{range.top + headers, range.left, filtered.bottom, range.right}));
    }
  }
  if (pugi::xml_node sort = xml_.child(root, "sortState")) {
    set_ref_text(sort, xlsx::format_range(xlsx::CellRange{range.top + headers, range.left, filtered.bottom, range.right}));
  }
  xml_.mark_modified();
}

void TablePart::follow_inserted_rows(const xlsx::InsertedRows& rows) {
  const xlsx::CellRange current = range();
  auto moved = [&rows](int row) { return row >= rows.row ? row + rows.count : row; };
  const xlsx::CellRange after{moved(current.top), current.left, moved(current.bottom), current.right};
  if (after != current) resize(after);
}

void TablePart::rename_column(int column, const std::string& name) {
  const xlsx::CellRange whole = range();
  std::vector<pugi::xml_node> columns;
  if (pugi::xml_node list = xml_.child(xml_.root(), "tableColumns")) {
    for (pugi::xml_node node : list.children())
      if (xlsx::local_name(node) == "tableColumn") columns.push_back(node);
  }
  const int index = column - whole.left;
  if (index < 0 || index >= static_cast<int>(columns.size())) {
    throw EngineError(EngineErrorKind::InvalidOperation, fmt::format("Table '{}' has no column at {}", this->name(), column));
  }
  const bool control = std::any_of(name.begin(), name.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
  if (name.empty() || control) {
    throw EngineError(EngineErrorKind::InvalidOperation, fmt::format("A column of table '{}' cannot be named '{}'", this->name(), name));
  }
  for (int other = 0; other < static_cast<int>(columns.size()); ++other) {
    if (other != index && ascii_equals_ignoring_case(columns[other].attribute("name").value(), name)) {
      throw EngineError(EngineErrorKind::InvalidOperation,
                        fmt::format("Table '{}' already has a column named '{}'", this->name(), name));
    }
  }
  pugi::xml_attribute attribute = columns[index].attribute("name");
  if (!attribute) attribute = columns[index].append_attribute("name");
  attribute.set_value(name.c_str());
  xml_.mark_modified();
}

}  // namespace ov::engine
