#include "excel_export/row_selection.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numeric>

#include <fmt/format.h>

#include "constants/constants.h"
#include "excel_export/date_parse.h"
#include "excel_export/json_helpers.h"
#include "platform/log/log.h"
#include "utils/value_paths.h"

namespace ov::excel_export {
namespace {

std::optional<Json> lookup(const Json& record, const std::string& dotted_path) {
  return get_nested_value(&record, split_dotted_path(dotted_path));
}

// What the sort keys of a record read, and nothing else: the top-level
// members named by the first step of their paths (the whole record when it
// is not a map). Lookups give the same values in the view as in the record.
Json sort_view(const Json& record, const Json& sort_keys) {
  if (is_falsy(sort_keys) || !sort_keys.is_array()) return Json();
  if (!record.is_object()) return record;
  Json view = Json::object();
  for (const auto& key : sort_keys) {
    if (!key.is_array() || key.empty() || !key[0].is_string()) continue;
    const ValuePath path = split_dotted_path(key[0].get<std::string>());
    if (path.empty() || !path.front().is_string()) continue;
    const auto& name = path.front().get_ref<const std::string&>();
    auto member = record.find(name);
    if (member != record.end() && !view.contains(name)) view[name] = *member;
  }
  return view;
}

bool condition_holds(const Json& value, const Json& op, const Json& expected) {
  if (!op.is_string()) return true;
  const auto& o = op.get_ref<const std::string&>();
  if (o == "==") return values_equal(value, expected);
  if (o == "<>") return !values_equal(value, expected);
  if (o == ">") return compare_ordered(value, expected) > 0;
  if (o == ">=") return compare_ordered(value, expected) >= 0;
  if (o == "<") return compare_ordered(value, expected) < 0;
  if (o == "<=") return compare_ordered(value, expected) <= 0;
  return true;  // an operator that is not known filters nothing
}

// --- Sorting --------------------------------------------------------------

enum class SortOption { Plain, Natural, DateTime };

struct SortKey {
  std::string path;
  bool descending = false;
  SortOption option = SortOption::Plain;
  std::optional<DateFormat> format;
};

std::vector<SortKey> parse_sort_keys(const Json& sort_keys) {
  if (!sort_keys.is_array()) throw SelectionError("Invalid sort_keys: " + printed_form(sort_keys));
  std::vector<SortKey> keys;
  for (const auto& k : sort_keys) {
    if (!k.is_array() || k.empty() || k.size() > 3 || !k[0].is_string())
      throw SelectionError("Invalid sort key: " + printed_form(k));
    SortKey key;
    key.path = k[0].get<std::string>();
    key.descending = k.size() > 1 && k[1].is_string() && lower_text(k[1].get<std::string>()) == "desc";
    if (k.size() > 2 && k[2].is_string() && !k[2].get_ref<const std::string&>().empty()) {
      const auto& option = k[2].get_ref<const std::string&>();
      if (option == "*natsort") {
        key.option = SortOption::Natural;
      } else {
        key.option = SortOption::DateTime;
        key.format.emplace(option);
      }
    }
    keys.push_back(std::move(key));
  }
  return keys;
}

// One record's value under one sort key, prepared once before the sort.
struct KeyValue {
  enum Kind { Undefined, Unreadable, Value, Text, Date, Natural } kind = Undefined;
  std::optional<Json> value;  // Value and Text
  std::string lowered;        // Text
  ParsedDateTime date;        // Date
  std::vector<NaturalPiece> natural;
};

KeyValue prepare_key_value(const Json& record, const SortKey& key) {
  KeyValue kv;
  std::optional<Json> value = lookup(record, key.path);
  if (is_undefined_like(value)) return kv;
  switch (key.option) {
    case SortOption::DateTime: {
      auto parsed = key.format->parse(text_form(*value));
      kv.kind = parsed ? KeyValue::Date : KeyValue::Unreadable;
      if (parsed) kv.date = *parsed;
      return kv;
    }
    case SortOption::Natural:
      kv.kind = KeyValue::Natural;
      kv.natural = natural_sort_key(*value);
      return kv;
    case SortOption::Plain: break;
  }
  if (value->is_string()) {
    kv.kind = KeyValue::Text;
    kv.lowered = lower_text(value->get_ref<const std::string&>());
  } else {
    kv.kind = KeyValue::Value;
  }
  kv.value = std::move(value);
  return kv;
}

int three_way(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

int compare_digits(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return three_way(a.compare(b));
}

int compare_natural(const std::vector<NaturalPiece>& a, const std::vector<NaturalPiece>& b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i].is_number != b[i].is_number) {
      const auto& number = a[i].is_number ? a[i] : b[i];
      const auto& text = a[i].is_number ? b[i] : a[i];
      throw UnorderedComparisonError(fmt::format(
          "Cannot order the number {} against the text '{}' in natural order", number.text, text.text));
    }
    int c = a[i].is_number ? compare_digits(a[i].text, b[i].text) : three_way(a[i].text.compare(b[i].text));
    if (c != 0) return c;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

int compare_dates(const ParsedDateTime& a, const ParsedDateTime& b) {
  if (a.has_offset != b.has_offset)
    throw UnorderedComparisonError("Cannot order a date-time with an offset against one without");
  return a.micros < b.micros ? -1 : (a.micros > b.micros ? 1 : 0);
}

// The outcome of one sort key for two records: an order, a tie that lets
// the next key decide, or an equality that ends the comparison.
struct KeyOutcome {
  int order = 0;
  bool final_tie = false;
};

KeyOutcome compare_on_key(const KeyValue& a, const KeyValue& b, const SortKey& key) {
  // Values without content and unreadable dates go last, whatever the order.
  if (a.kind == KeyValue::Undefined || b.kind == KeyValue::Undefined) {
    if (a.kind == b.kind) return {};
    return {a.kind == KeyValue::Undefined ? 1 : -1};
  }
  if (a.kind == KeyValue::Unreadable || b.kind == KeyValue::Unreadable) {
    if (a.kind == b.kind) return {0, true};
    return {a.kind == KeyValue::Unreadable ? 1 : -1};
  }
  int c = 0;
  if (a.kind == KeyValue::Date) {
    c = compare_dates(a.date, b.date);
  } else if (a.kind == KeyValue::Natural) {
    c = compare_natural(a.natural, b.natural);
  } else if (a.kind == KeyValue::Text && b.kind == KeyValue::Text) {
    c = three_way(a.lowered.compare(b.lowered));
    if (c == 0) c = three_way(a.value->get_ref<const std::string&>().compare(b.value->get_ref<const std::string&>()));
  } else {
    c = compare_ordered(*a.value, *b.value);
  }
  return {key.descending ? -c : c};
}

}  // namespace

std::vector<NaturalPiece> natural_sort_key(const Json& value) {
  std::string text = text_form(value);
  std::vector<NaturalPiece> key;
  std::size_t i = 0;
  while (i < text.size()) {
    bool digit = text[i] >= '0' && text[i] <= '9';
    std::size_t j = i;
    while (j < text.size() && (text[j] >= '0' && text[j] <= '9') == digit) ++j;
    std::string piece = text.substr(i, j - i);
    if (digit) {
      auto first = piece.find_first_not_of('0');
      key.push_back({true, first == std::string::npos ? "0" : piece.substr(first)});
    } else {
      key.push_back({false, lower_text(piece)});
    }
    i = j;
  }
  return key;
}

bool apply_filter(const Json& item, const Json& filter_condition) {
  if (is_falsy(filter_condition)) return true;
  if (!filter_condition.is_array())
    throw SelectionError("Invalid filter_condition: " + printed_form(filter_condition));
  for (const auto& condition : filter_condition) {
    if (!condition.is_array() || condition.size() != 3 || !condition[0].is_string())
      throw SelectionError("Invalid filter condition: " + printed_form(condition));
    std::optional<Json> value = lookup(item, condition[0].get<std::string>());
    if (!value || value->is_null()) return false;
    if (!condition_holds(*value, condition[1], condition[2])) return false;
  }
  return true;
}

std::vector<const Json*> apply_sort(std::vector<const Json*> items, const Json& sort_keys) {
  if (is_falsy(sort_keys)) return items;
  std::vector<SortKey> keys = parse_sort_keys(sort_keys);
  // Each record's key values are worked out once, so the sort itself only
  // compares prepared values: n log n comparisons, n lookups per key.
  std::vector<std::vector<KeyValue>> prepared(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    prepared[i].reserve(keys.size());
    for (const auto& key : keys) prepared[i].push_back(prepare_key_value(*items[i], key));
  }
  std::vector<std::size_t> order(items.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    for (std::size_t k = 0; k < keys.size(); ++k) {
      KeyOutcome out = compare_on_key(prepared[a][k], prepared[b][k], keys[k]);
      if (out.order != 0) return out.order < 0;
      if (out.final_tie) return false;
    }
    return false;
  });
  std::vector<const Json*> sorted;
  sorted.reserve(items.size());
  for (auto i : order) sorted.push_back(items[i]);
  return sorted;
}

std::optional<Json> apply_value_replacement(const std::optional<Json>& value, const Json& replacements) {
  if (is_falsy(replacements)) return value;
  if (!replacements.is_array()) throw SelectionError("Invalid value_replacement: " + printed_form(replacements));
  static const Json null_value;
  const Json& current = value ? *value : null_value;
  for (const auto& pair : replacements) {
    if (!pair.is_array() || pair.size() != 2)
      throw SelectionError("Invalid value replacement pair: " + printed_form(pair));
    if (values_equal(pair[0], current)) return pair[1];
  }
  return value;
}

namespace {

// The whole number of a column position cell, or no value.
std::optional<long long> column_number(const Json& cell) {
  if (cell.is_boolean()) return cell.get<bool>() ? 1 : 0;
  if (cell.is_number_integer()) return cell.get<long long>();
  if (cell.is_number_unsigned()) {
    auto u = cell.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(LLONG_MAX)) return std::nullopt;
    return static_cast<long long>(u);
  }
  if (cell.is_number_float()) {
    double d = cell.get<double>();
    if (!std::isfinite(d) || std::fabs(d) > 9.0e18) return std::nullopt;
    return static_cast<long long>(std::trunc(d));
  }
  if (!cell.is_string()) return std::nullopt;
  const auto& s = cell.get_ref<const std::string&>();
  auto first = s.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return std::nullopt;
  auto last = s.find_last_not_of(" \t\r\n\f\v");
  std::string t = s.substr(first, last - first + 1);
  std::size_t digits_from = (t[0] == '+' || t[0] == '-') ? 1 : 0;
  if (digits_from == t.size() || t.size() - digits_from > 18) return std::nullopt;
  for (std::size_t i = digits_from; i < t.size(); ++i)
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
  return std::stoll(t);
}

}  // namespace

std::optional<ColumnMapping> get_column_mapping(const std::vector<Json>& mapping_config,
                                                const std::string& mapping_column_name,
                                                const std::string& source_type) {
  if (mapping_config.empty()) return std::nullopt;
  ColumnMapping mapping;
  for (const auto& row : mapping_config) {
    const Json& field_name = entry_or_null(row, "field_name");
    if (is_falsy(field_name)) continue;
    if (!row.is_object()) continue;
    auto cell_it = row.find(mapping_column_name);
    if (cell_it == row.end() || cell_it->is_null()) continue;
    if (cell_it->is_string() && cell_it->get_ref<const std::string&>().empty()) continue;
    std::string name = text_form(field_name);
    std::optional<long long> number = column_number(*cell_it);
    if (!number || *number > INT_MAX) {
      log::warning(fmt::format("Invalid column index '{}' for field '{}'", text_form(*cell_it), name));
      continue;
    }
    if (*number - 1 < 0) {
      log::warning(fmt::format("Column index '{}' for field '{}' must be >= 1", *number, name));
      continue;
    }
    std::string path = name;
    if (source_type == SOURCE_TYPE_INCLUSIONS) {
      const Json& group = entry_or_null(row, "field_group");
      if (!is_falsy(group)) path = text_form(group) + "." + name;
    }
    mapping[static_cast<int>(*number - 1)] = std::move(path);
  }
  if (mapping.empty()) return std::nullopt;
  return mapping;
}

std::optional<TableData> prepare_table_data(const std::string& source_type, const std::string& source,
                                            const Json& sheet_config, const CompactJsonList& inclusions_data,
                                            const CompactJsonList& organizations_data,
                                            const std::vector<Json>& inclusions_mapping_config,
                                            const std::vector<Json>& organizations_mapping_config,
                                            const std::string& target_name) {
  bool inclusions = source_type == SOURCE_TYPE_INCLUSIONS;
  const auto& records = inclusions ? inclusions_data : organizations_data;
  const auto& mapping_config = inclusions ? inclusions_mapping_config : organizations_mapping_config;

  const Json& filter = entry_or_null(sheet_config, "filter_condition");
  const Json& sort_keys = entry_or_null(sheet_config, "sort_keys");
  // Each record is parsed once; a kept one stays only as its place and the
  // members its sort keys read.
  std::vector<std::size_t> kept;
  std::vector<Json> sort_views;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const Json record = records.at(i);
    if (!apply_filter(record, filter)) continue;
    kept.push_back(i);
    sort_views.push_back(sort_view(record, sort_keys));
  }
  std::vector<const Json*> views;
  views.reserve(sort_views.size());
  for (const auto& view : sort_views) views.push_back(&view);
  views = apply_sort(std::move(views), sort_keys);
  std::vector<std::size_t> positions;
  positions.reserve(views.size());
  for (const Json* view : views) positions.push_back(kept[static_cast<std::size_t>(view - sort_views.data())]);

  auto mapping = get_column_mapping(mapping_config, source, source_type);
  if (!mapping) {
    log::warning(fmt::format("Column mapping '{}' not found or empty for {}", source, target_name));
    return std::nullopt;
  }
  return TableData{std::move(positions), std::move(*mapping)};
}

}  // namespace ov::excel_export
