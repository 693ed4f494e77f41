#include "excel_export/export_spec.h"

#include "excel_export/json_helpers.h"
#include "platform/text/lower_case.h"

namespace ov::excel_export {

const char* source_kind_name(SourceKind kind) {
  switch (kind) {
    case SourceKind::Inclusions: return "Inclusions";
    case SourceKind::Organizations: return "Organizations";
    case SourceKind::Variable: return "Variable";
  }
  return "Inclusions";
}

std::optional<SourceKind> source_kind_named(std::string_view name) {
  for (SourceKind kind : {SourceKind::Inclusions, SourceKind::Organizations, SourceKind::Variable})
    if (name == source_kind_name(kind)) return kind;
  return std::nullopt;
}

namespace {

CompareOp compare_op(const Json& op) {
  if (!op.is_string()) return CompareOp::Any;
  const auto& o = op.get_ref<const std::string&>();
  if (o == "==") return CompareOp::Equal;
  if (o == "<>") return CompareOp::NotEqual;
  if (o == ">") return CompareOp::Greater;
  if (o == ">=") return CompareOp::GreaterOrEqual;
  if (o == "<") return CompareOp::Less;
  if (o == "<=") return CompareOp::LessOrEqual;
  return CompareOp::Any;
}

std::optional<SourceKind> source_kind(const Json& cell) {
  if (!cell.is_string()) return std::nullopt;
  return source_kind_named(cell.get_ref<const std::string&>());
}

// Overwrite without the column (the row checks refuse any other text).
OutputAction output_action(const Json& cell) {
  if (!cell.is_string()) return OutputAction::Overwrite;
  return output_action_named(cell.get_ref<const std::string&>()).value_or(OutputAction::Overwrite);
}

}  // namespace

Filter parse_filter(const Json& filter_condition) {
  Filter filter;
  if (is_falsy(filter_condition)) return filter;
  if (!filter_condition.is_array()) {
    filter.malformed = "Invalid filter_condition: " + printed_form(filter_condition);
    return filter;
  }
  for (const auto& c : filter_condition) {
    FilterCondition condition;
    if (!c.is_array() || c.size() != 3 || !c[0].is_string()) {
      condition.malformed = "Invalid filter condition: " + printed_form(c);
    } else {
      condition.path = split_dotted_path(c[0].get<std::string>());
      condition.op = compare_op(c[1]);
      condition.expected = c[2];
    }
    filter.conditions.push_back(std::move(condition));
  }
  return filter;
}

SortKeys parse_sort_keys(const Json& sort_keys) {
  SortKeys parsed;
  if (is_falsy(sort_keys)) return parsed;
  if (!sort_keys.is_array()) {
    parsed.malformed = "Invalid sort_keys: " + printed_form(sort_keys);
    return parsed;
  }
  for (const auto& k : sort_keys) {
    if (!k.is_array() || k.empty() || k.size() > 3 || !k[0].is_string()) {
      parsed.malformed = "Invalid sort key: " + printed_form(k);
      parsed.keys.clear();
      return parsed;
    }
    SortKey key;
    key.path = split_dotted_path(k[0].get<std::string>());
    key.descending = k.size() > 1 && k[1].is_string() && lower_case_each_character(k[1].get<std::string>()) == "desc";
    if (k.size() > 2 && k[2].is_string() && !k[2].get_ref<const std::string&>().empty()) {
      const auto& option = k[2].get_ref<const std::string&>();
      if (option == "*natsort") {
        key.option = SortOption::Natural;
      } else {
        key.option = SortOption::DateTime;
        key.format = std::make_shared<const DateFormat>(option);
      }
    }
    parsed.keys.push_back(std::move(key));
  }
  return parsed;
}

Replacements parse_replacements(const Json& value_replacement) {
  Replacements replacements;
  if (is_falsy(value_replacement)) return replacements;
  if (!value_replacement.is_array()) {
    replacements.malformed = "Invalid value_replacement: " + printed_form(value_replacement);
    return replacements;
  }
  for (const auto& pair : value_replacement) {
    if (!pair.is_array() || pair.size() != 2)
      replacements.pairs.push_back({Json(), Json(), "Invalid value replacement pair: " + printed_form(pair)});
    else
      replacements.pairs.push_back({pair[0], pair[1], ""});
  }
  return replacements;
}

std::optional<SheetSpec> parse_sheet_row(const Json& row) {
  std::optional<SourceKind> kind = source_kind(entry_or_null(row, "source_type"));
  if (!kind) return std::nullopt;
  SheetSpec spec;
  spec.workbook_id = entry_or_null(row, "workbook_id");
  spec.source_kind = *kind;
  spec.source = entry_text(row, "source");
  spec.target_name = entry_text(row, "target_name");
  spec.filter = parse_filter(entry_or_null(row, "filter_condition"));
  spec.sort_keys = parse_sort_keys(entry_or_null(row, "sort_keys"));
  spec.replacements = parse_replacements(entry_or_null(row, "value_replacement"));
  return spec;
}

WorkbookSpec parse_workbook_row(const Json& row) {
  WorkbookSpec spec;
  spec.id = entry_or_null(row, "workbook_id");
  spec.template_name = entry_text(row, "workbook_template_name");
  spec.output_name_template = entry_text(row, "output_file_name_template");
  spec.if_output_exists = output_action(entry_or_null(row, "if_output_exists"));
  return spec;
}

ExportConfig export_config_of(const std::vector<Json>& workbook_rows, const std::vector<Json>& sheet_rows) {
  ExportConfig config{std::vector<WorkbookSpec>{}, std::vector<SheetSpec>{}};
  for (const auto& row : workbook_rows) config.workbooks->push_back(parse_workbook_row(row));
  for (const auto& row : sheet_rows)
    if (auto sheet = parse_sheet_row(row)) config.sheets->push_back(std::move(*sheet));
  return config;
}

}  // namespace ov::excel_export
