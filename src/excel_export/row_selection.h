// Row selection for a table fill: which records (filter), in which order
// (sort keys, with natural and date orders) and which value goes to which
// column (the column mapping read from a column of the mapping sheet), and
// the replacement of single values before they are written.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "excel_export/export_spec.h"
#include "platform/json/value_order.h"
#include "platform/json/compact_json_list.h"
#include "platform/json/value.h"
#include "platform/json/value_paths.h"

namespace ov::excel_export {

// 0-based column offset within the target -> the field's parsed path.
using ColumnMapping = std::map<int, ValuePath>;

// The records a table fill reads and the mapping rows that say where their
// fields go. The records are shared: the filled rows are read from them
// while the workbook is saved.
struct RecordSource {
  SourceKind kind = SourceKind::Inclusions;
  std::shared_ptr<const CompactJsonList> records;
  std::shared_ptr<const std::vector<Json>> mapping_rows;
};

// The record sources of one export, one for each kind of table.
struct ExportSources {
  RecordSource inclusions;
  RecordSource organizations;

  const RecordSource& of(SourceKind kind) const {
    return kind == SourceKind::Organizations ? organizations : inclusions;
  }
};
ExportSources make_export_sources(CompactJsonList inclusions, CompactJsonList organizations,
                                  std::vector<Json> inclusions_mapping_config,
                                  std::vector<Json> organizations_mapping_config);

struct TableData {
  std::vector<std::size_t> positions;  // the records of the fill, in order, by place in their list
  ColumnMapping mapping;
};

// Records of the fill (filtered, then sorted) and its column mapping; no
// value when the mapping column is missing or yields no entry (WARNING
// logged). Throws SelectionError or UnorderedComparisonError. The records
// are parsed back one at a time: a large study is never held parsed whole.
std::optional<TableData> prepare_table_data(const SheetSpec& sheet, const RecordSource& source);

// True when `item` passes every condition.
bool apply_filter(const Json& item, const Filter& filter);

// The records in their new order (a stable sort); unchanged without keys.
std::vector<const Json*> apply_sort(std::vector<const Json*> items, const SortKeys& sort_keys);

// The "after" of the first pair whose "before" equals the value (absent
// counts as null), else the value itself.
std::optional<Json> apply_value_replacement(const std::optional<Json>& value, const Replacements& replacements);

// The column mapping from column `mapping_column_name` of the mapping rows;
// no value when the list is empty or the column yields no entry. Inclusion
// fields are found under their group.
std::optional<ColumnMapping> get_column_mapping(const std::vector<Json>& mapping_config,
                                                const std::string& mapping_column_name, SourceKind kind);

// The natural-order key of a value: digit runs as numbers, the pieces
// between them lowered. Exposed for tests.
struct NaturalPiece {
  bool is_number = false;
  std::string text;  // the lowered piece, or the digits without leading zeros
};
std::vector<NaturalPiece> natural_sort_key(const Json& value);

}  // namespace ov::excel_export
