#include "excel_export/row_selection.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numeric>

#include <fmt/format.h>

#include "excel_export/date_parse.h"
#include "excel_export/json_helpers.h"
#include "platform/log/log.h"
#include "platform/json/value_paths.h"
#include "platform/text/ascii.h"
#include "platform/text/lower_case.h"
#include "platform/text/trim.h"

namespace ov::excel_export {
namespace {

// What the sort keys of a record read, and nothing else: the top-level
// members named by the first step of their paths (the whole record when it
// is not a map). Lookups give the same values in the view as in the record.
Json sort_view(const Json& record, const SortKeys& sort_keys) {
  if (sort_keys.keys.empty()) return Json();
  if (!record.is_object()) return record;
  Json view = Json::object();
  for (const auto& key : sort_keys.keys) {
    if (key.path.empty() || !key.path.front().is_string()) continue;
    const auto& name = key.path.front().get_ref<const std::string&>();
    auto member = record.find(name);
    if (member != record.end() && !view.contains(name)) view[name] = *member;
  }
  return view;
}

bool condition_holds(const Json& value, CompareOp op, const Json& expected) {
  switch (op) {
    case CompareOp::Equal: return values_equal(value, expected);
    case CompareOp::NotEqual: return !values_equal(value, expected);
    case CompareOp::Greater: return compare_ordered(value, expected) > 0;
    case CompareOp::GreaterOrEqual: return compare_ordered(value, expected) >= 0;
    case CompareOp::Less: return compare_ordered(value, expected) < 0;
    case CompareOp::LessOrEqual: return compare_ordered(value, expected) <= 0;
    case CompareOp::Any: return true;
  }
  return true;
}

// --- Sorting --------------------------------------------------------------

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
  std::optional<Json> value = get_nested_value(&record, key.path);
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
    kv.lowered = lower_case_each_character(value->get_ref<const std::string&>());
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
    bool digit = is_ascii_digit(text[i]);
    std::size_t j = i;
    while (j < text.size() && is_ascii_digit(text[j]) == digit) ++j;
    std::string piece = text.substr(i, j - i);
    if (digit) {
      auto first = piece.find_first_not_of('0');
      key.push_back({true, first == std::string::npos ? "0" : piece.substr(first)});
    } else {
      key.push_back({false, lower_case_each_character(piece)});
    }
    i = j;
  }
  return key;
}

bool apply_filter(const Json& item, const Filter& filter) {
  if (!filter.malformed.empty()) throw SelectionError(filter.malformed);
  for (const auto& condition : filter.conditions) {
    if (!condition.malformed.empty()) throw SelectionError(condition.malformed);
    std::optional<Json> value = get_nested_value(&item, condition.path);
    if (!value || value->is_null()) return false;
    if (!condition_holds(*value, condition.op, condition.expected)) return false;
  }
  return true;
}

std::vector<const Json*> apply_sort(std::vector<const Json*> items, const SortKeys& sort_keys) {
  if (!sort_keys.malformed.empty()) throw SelectionError(sort_keys.malformed);
  const std::vector<SortKey>& keys = sort_keys.keys;
  if (keys.empty()) return items;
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

std::optional<Json> apply_value_replacement(const std::optional<Json>& value, const Replacements& replacements) {
  if (!replacements.malformed.empty()) throw SelectionError(replacements.malformed);
  static const Json null_value;
  const Json& current = value ? *value : null_value;
  for (const auto& pair : replacements.pairs) {
    if (!pair.malformed.empty()) throw SelectionError(pair.malformed);
    if (values_equal(pair.before, current)) return pair.after;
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
  std::string t(trim_ascii_white_space(s));
  if (t.empty()) return std::nullopt;
  std::size_t digits_from = (t[0] == '+' || t[0] == '-') ? 1 : 0;
  if (digits_from == t.size() || t.size() - digits_from > 18) return std::nullopt;
  for (std::size_t i = digits_from; i < t.size(); ++i)
    if (!is_ascii_digit(t[i])) return std::nullopt;
  return std::stoll(t);
}

}  // namespace

std::optional<ColumnMapping> get_column_mapping(const std::vector<Json>& mapping_config,
                                                const std::string& mapping_column_name, SourceKind kind) {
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
    if (kind == SourceKind::Inclusions) {
      const Json& group = entry_or_null(row, "field_group");
      if (!is_falsy(group)) path = text_form(group) + "." + name;
    }
    mapping[static_cast<int>(*number - 1)] = split_dotted_path(path);
  }
  if (mapping.empty()) return std::nullopt;
  return mapping;
}

ExportSources make_export_sources(CompactJsonList inclusions, CompactJsonList organizations,
                                  std::vector<Json> inclusions_mapping_config,
                                  std::vector<Json> organizations_mapping_config) {
  return {{SourceKind::Inclusions, std::make_shared<const CompactJsonList>(std::move(inclusions)),
           std::make_shared<const std::vector<Json>>(std::move(inclusions_mapping_config))},
          {SourceKind::Organizations, std::make_shared<const CompactJsonList>(std::move(organizations)),
           std::make_shared<const std::vector<Json>>(std::move(organizations_mapping_config))}};
}

std::optional<TableData> prepare_table_data(const SheetSpec& sheet, const RecordSource& source) {
  const CompactJsonList& records = *source.records;
  // Each record is parsed once; a kept one stays only as its place and the
  // members its sort keys read.
  std::vector<std::size_t> kept;
  std::vector<Json> sort_views;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const Json record = records.at(i);
    if (!apply_filter(record, sheet.filter)) continue;
    kept.push_back(i);
    sort_views.push_back(sort_view(record, sheet.sort_keys));
  }
  std::vector<const Json*> views;
  views.reserve(sort_views.size());
  for (const auto& view : sort_views) views.push_back(&view);
  views = apply_sort(std::move(views), sheet.sort_keys);
  std::vector<std::size_t> positions;
  positions.reserve(views.size());
  for (const Json* view : views) positions.push_back(kept[static_cast<std::size_t>(view - sort_views.data())]);

  auto mapping = get_column_mapping(*source.mapping_rows, sheet.source, source.kind);
  if (!mapping) {
    log::warning(fmt::format("Column mapping '{}' not found or empty for {}", sheet.source, sheet.target_name));
    return std::nullopt;
  }
  return TableData{std::move(positions), std::move(*mapping)};
}

}  // namespace ov::excel_export
