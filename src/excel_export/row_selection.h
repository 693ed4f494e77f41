// Row selection for a table fill: which records (filter), in which order
// (sort keys, with natural and date orders) and which value goes to which
// column (the column mapping read from a column of the mapping sheet), and
// the replacement of single values before they are written.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "excel_export/value_order.h"
#include "platform/json/compact_json_list.h"
#include "platform/json/value.h"

namespace ov::excel_export {

// A malformed filter, sort key or replacement list. Like an unordered
// comparison, it fails the workbook being produced.
struct SelectionError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// 0-based column offset within the target -> dotted field path.
using ColumnMapping = std::map<int, std::string>;

struct TableData {
  std::vector<std::size_t> positions;  // the records of the fill, in order, by place in their list
  ColumnMapping mapping;
};

// Records of the fill (filtered, then sorted) and its column mapping; no
// value when the mapping column is missing or yields no entry (WARNING
// logged). Throws SelectionError or UnorderedComparisonError. The records
// are parsed back one at a time: a large study is never held parsed whole.
std::optional<TableData> prepare_table_data(const std::string& source_type, const std::string& source,
                                            const Json& sheet_config, const CompactJsonList& inclusions_data,
                                            const CompactJsonList& organizations_data,
                                            const std::vector<Json>& inclusions_mapping_config,
                                            const std::vector<Json>& organizations_mapping_config,
                                            const std::string& target_name);

// True when `item` passes every condition [path, operator, expected];
// true for a null or empty list.
bool apply_filter(const Json& item, const Json& filter_condition);

// The records in their new order (a stable sort); unchanged without keys.
std::vector<const Json*> apply_sort(std::vector<const Json*> items, const Json& sort_keys);

// The "after" of the first [before, after] pair whose "before" equals the
// value (absent counts as null), else the value itself.
std::optional<Json> apply_value_replacement(const std::optional<Json>& value, const Json& replacements);

// The column mapping from column `mapping_column_name` of the mapping rows;
// no value when the list is empty or the column yields no entry.
std::optional<ColumnMapping> get_column_mapping(const std::vector<Json>& mapping_config,
                                                const std::string& mapping_column_name,
                                                const std::string& source_type);

// The natural-order key of a value: digit runs as numbers, the pieces
// between them lowered. Exposed for tests.
struct NaturalPiece {
  bool is_number = false;
  std::string text;  // the lowered piece, or the digits without leading zeros
};
std::vector<NaturalPiece> natural_sort_key(const Json& value);

}  // namespace ov::excel_export
