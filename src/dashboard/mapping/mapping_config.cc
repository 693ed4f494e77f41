#include "dashboard/mapping/mapping_config.h"

#include <filesystem>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "constants/constants.h"
#include "dashboard/mapping/value_forming.h"
#include "platform/json/json_parse.h"
#include "platform/log/log.h"
#include "platform/text/trim.h"
#include "platform/xlsx/cell_json.h"
#include "platform/xlsx/reader.h"

namespace ov {
namespace {

using console::Console;
using console::Style;
using xlsx::Cell;
using xlsx::CellType;

// Logs at CRITICAL, shows in bold red, and raises the same text.
[[noreturn]] void fail(Console& console, const std::string& message) {
  log::critical(message);
  console.print(message, Style::Critical);
  throw ConfigurationError(message);
}

std::string workbook_path(const std::string& config_folder) {
  return (std::filesystem::path(config_folder) / DASHBOARD_CONFIG_FILE_NAME).string();
}

xlsx::Workbook open_config_workbook(Console& console, const std::string& config_folder) {
  std::string path = workbook_path(config_folder);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) fail(console, fmt::format("Error: Configuration file not found at: {}", path));
  return xlsx::Workbook::open(path);  // an unreadable workbook raises the reader's own error
}

// A header cell as a column name: texts as they are, other values in their
// text form. Empty header cells name no column.
std::optional<std::string> column_name(const Cell& cell) {
  if (cell.empty()) return std::nullopt;
  Json value = xlsx::cell_to_json(cell);
  return value.is_string() ? value.get<std::string>() : text_form(value);
}

// A named header cell: its column (from 1) and the name it gives.
struct Header {
  int col;
  std::string name;
};

// The named cells of the header row, in column order.
std::vector<Header> named_headers(const xlsx::SheetData& sheet) {
  std::vector<Header> headers;
  if (const xlsx::SheetRow* first = sheet.row(1)) {
    for (const xlsx::RowCell& cell : first->cells) {
      if (auto name = column_name(cell.cell)) headers.push_back({cell.col, std::move(*name)});
    }
  }
  return headers;
}

// The row as a map from column name to cell value; a name used twice keeps
// the later column's value (at the place of its first column). A row that
// holds no cell maps every name to no value.
Json row_map(const std::vector<Header>& headers, const xlsx::SheetRow* cells) {
  Json row = Json::object();
  for (const Header& header : headers) {
    row[header.name] = cells ? xlsx::cell_to_json(cells->at(header.col)) : Json(nullptr);
  }
  return row;
}

const Json& cell_of(const Json& row, const char* column) {
  static const Json no_cell;
  auto it = row.find(column);
  return it == row.end() ? no_cell : *it;
}

// The source_id keywords and the source each selects. A questionnaire's
// keyword is a prefix: "=" and the questionnaire's id, name or category follow.
struct SourceKeyword {
  std::string_view keyword;
  FieldSource source;
  QuestionnaireKey questionnaire_key = QuestionnaireKey::Id;
};
constexpr SourceKeyword kQuestionnairePrefixes[] = {
    {"q_id", FieldSource::Questionnaire, QuestionnaireKey::Id},
    {"q_name", FieldSource::Questionnaire, QuestionnaireKey::Name},
    {"q_category", FieldSource::Questionnaire, QuestionnaireKey::Category}};
constexpr SourceKeyword kSourceKeywords[] = {{"record", FieldSource::Record},
                                             {"inclusion", FieldSource::Inclusion},
                                             {"request", FieldSource::Request},
                                             {"6_month_visit", FieldSource::SixMonthVisit}};

// Sets the definition's source from the source_id cell, and gives the cell's
// source_value (null when absent): the rest after a prefix, nothing after a
// keyword, the whole text otherwise (a custom function's name among them).
// Prefixes and keywords are matched case-sensitively, the rest kept as it is.
Json parse_source_id(FieldDefinition& definition, const Json& source_id) {
  definition.source_type = "None";
  if (!source_id.is_string() || source_id.get_ref<const std::string&>().empty()) return nullptr;
  const std::string& id = source_id.get_ref<const std::string&>();
  auto select = [&definition](const SourceKeyword& keyword) {
    definition.source = keyword.source;
    definition.questionnaire_key = keyword.questionnaire_key;
    definition.source_type = std::string(keyword.keyword);
  };
  for (const SourceKeyword& prefix : kQuestionnairePrefixes) {
    if (id.size() > prefix.keyword.size() && id.compare(0, prefix.keyword.size(), prefix.keyword) == 0 &&
        id[prefix.keyword.size()] == '=') {
      select(prefix);
      definition.source_value = id.substr(prefix.keyword.size() + 1);
      return definition.source_value;
    }
  }
  for (const SourceKeyword& keyword : kSourceKeywords) {
    if (id == keyword.keyword) {
      select(keyword);
      return nullptr;
    }
  }
  definition.source_value = id;
  return id;
}

bool cell_is(const Json& cell, std::string_view text) {
  return cell.is_string() && cell.get_ref<const std::string&>() == text;
}

bool is_not_specified(const Json& row) { return cell_is(cell_of(row, "source_name"), "Not Specified"); }

constexpr const char* kJsonColumns[] = {"field_path", "field_condition", "true_if_any", "value_labels"};

// A cell as a text: texts as they are, other values in their text form,
// nothing as the empty text.
std::string cell_text(const Json& cell) {
  if (cell.is_null()) return {};
  return cell.is_string() ? cell.get<std::string>() : text_form(cell);
}

// An empty field_group cell files the field like a sheet without the column:
// the value stays visible to conditions and calculated fields, and the
// record never gains a group without a name.
std::string group_of(const Json& row) {
  std::string group = cell_text(cell_of(row, "field_group"));
  return group.empty() ? std::string(DEFAULT_FIELD_GROUP) : group;
}

ValuePath path_of(const Json& field_path) {
  if (field_path.is_array()) return {field_path.begin(), field_path.end()};
  if (field_path.is_null()) return {};
  return {field_path};  // a lone key
}

FieldCondition condition_of(const Json& condition) {
  if (!is_set(condition)) return {};
  // A condition must name a field; a list or a number names none, which is
  // a configuration fault the operator should see in the data.
  if (!condition.is_string()) return {FieldCondition::Kind::Invalid, {}};
  return {FieldCondition::Kind::Field, condition.get<std::string>()};
}

std::optional<Json> set_or_nothing(const Json& cell) {
  if (!is_set(cell)) return std::nullopt;
  return cell;
}

// A template must be a text; a number or a date in the cell holds no
// "$value" and is ignored rather than replacing every value.
std::optional<std::string> template_of(const Json& cell) {
  if (!cell.is_string() || cell.get_ref<const std::string&>().empty()) return std::nullopt;
  return cell.get<std::string>();
}

// The typed members of a row whose cells have passed the checks.
void read_columns(FieldDefinition& definition, const Json& row) {
  definition.name = row["field_name"].get<std::string>();
  definition.group = group_of(row);
  if (cell_is(cell_of(row, "source_name"), "Calculated")) {
    definition.source = FieldSource::Calculated;
    definition.function = parse_custom_function(cell_of(row, "source_id"), row["field_path"]);
  }
  definition.path = path_of(row["field_path"]);
  definition.condition = condition_of(row["field_condition"]);
  definition.true_if_any = set_or_nothing(row["true_if_any"]);
  definition.value_labels = set_or_nothing(row["value_labels"]);
  definition.field_template = template_of(cell_of(row, "field_template"));
}

}  // namespace

FieldDefinition parse_field_definition(Console& console, Json row, int row_number) {
  const Json& field_name = cell_of(row, "field_name");
  if (!field_name.is_string() || field_name.get_ref<const std::string&>().empty()) {
    fail(console, fmt::format("Error in config file, row {}: 'field_name' is mandatory.", row_number));
  }
  row["field_name"] = clean_field_name(field_name.get<std::string>());
  FieldDefinition definition;
  Json source_value = parse_source_id(definition, cell_of(row, "source_id"));
  row["source_type"] = definition.source == FieldSource::None ? Json(nullptr) : Json(definition.source_type);
  row["source_value"] = std::move(source_value);
  for (const char* column : kJsonColumns) {
    Json cell = cell_of(row, column);
    Json decoded = nullptr;
    if (!is_falsy(cell)) {
      if (!cell.is_string()) {
        fail(console, fmt::format("Error in config file, row {}, field '{}': Invalid value, must be a JSON string.",
                                  row_number, column));
      }
      try {
        decoded = parse_json(cell.get_ref<const std::string&>());
      } catch (const Json::exception&) {
        fail(console,
             fmt::format("Error in config file, row {}, field '{}': Invalid JSON format.", row_number, column));
      }
    }
    row[column] = std::move(decoded);
  }
  if (is_falsy(row["field_path"])) {
    fail(console,
         fmt::format("Error in config file, row {}: 'field_path' is mandatory when a field is specified.", row_number));
  }
  read_columns(definition, row);
  definition.sheet_row = std::move(row);
  return definition;
}

std::vector<Json> inclusions_mapping_rows(const std::vector<FieldDefinition>& definitions) {
  std::vector<Json> rows;
  rows.reserve(definitions.size());
  for (const FieldDefinition& definition : definitions) rows.push_back(definition.sheet_row);
  return rows;
}

std::string clean_field_name(const std::string& name) {
  // One trailing comment: optional white space, "(", no ")", and a ")" that
  // ends the name. The comment starts at the first "(" after the previous ")".
  std::string_view text = name;
  if (!text.empty() && text.back() == ')') {
    std::size_t previous_close = text.substr(0, text.size() - 1).rfind(')');
    std::size_t search_from = previous_close == std::string_view::npos ? 0 : previous_close + 1;
    std::size_t open = text.find('(', search_from);
    // The white space before the "(" goes with the rest at the end.
    if (open != std::string_view::npos && open < text.size() - 1) text = text.substr(0, open);
  }
  return std::string(trim_ascii_white_space_and_nbsp(text));
}

std::vector<FieldDefinition> read_inclusions_mapping_config(Console& console, const std::string& config_folder) {
  xlsx::Workbook workbook = open_config_workbook(console, config_folder);
  if (!workbook.has_sheet(INCLUSIONS_MAPPING_TABLE_NAME)) {
    fail(console,
         fmt::format("Error: Sheet ''{}'' not found in the configuration file.", INCLUSIONS_MAPPING_TABLE_NAME));
  }
  xlsx::SheetData sheet = workbook.read_sheet(INCLUSIONS_MAPPING_TABLE_NAME, xlsx::ReadMode::Values);
  std::vector<FieldDefinition> definitions;
  const std::vector<Header> headers = named_headers(sheet);
  // Every row of the used area, empty ones included: a gap in the field
  // list is a mistake in the sheet, not its end.
  for (int r = 2; r <= sheet.max_row; ++r) {
    Json row = row_map(headers, sheet.row(r));
    if (is_not_specified(row)) continue;
    definitions.push_back(parse_field_definition(console, std::move(row), r));
  }
  console.print(fmt::format("Loaded {} fields from inclusions mapping configuration.", definitions.size()),
                Style::Success);
  return definitions;
}

std::vector<OrganizationMappingRow> read_organizations_mapping_config(Console& console,
                                                                      const std::string& config_folder) {
  xlsx::Workbook workbook = open_config_workbook(console, config_folder);
  std::vector<OrganizationMappingRow> rows;
  if (!workbook.has_sheet(ORGANIZATIONS_MAPPING_TABLE_NAME)) {
    log::info(fmt::format("Sheet '{}' not found in configuration file. Organizations mapping is optional.",
                          ORGANIZATIONS_MAPPING_TABLE_NAME));
    return rows;
  }
  try {
    xlsx::SheetData sheet = workbook.read_sheet(ORGANIZATIONS_MAPPING_TABLE_NAME, xlsx::ReadMode::Values);
    // Named headers are expected side by side from the first column: the
    // empty ones are dropped and the row cells paired with the rest in order.
    std::vector<Header> headers = named_headers(sheet);
    for (std::size_t i = 0; i < headers.size(); ++i) headers[i].col = static_cast<int>(i) + 1;
    for (int r = 2; r <= sheet.max_row; ++r) {
      const xlsx::SheetRow* cells = sheet.row(r);
      if (cells == nullptr || cells->all_empty()) break;  // the end of the list
      rows.push_back(row_map(headers, cells));
    }
  } catch (const std::exception& error) {
    fail(console, fmt::format("Error parsing organizations mapping: {}", error.what()));
  }
  if (!rows.empty()) {
    console.print(fmt::format("Loaded {} organizations from organizations mapping configuration.", rows.size()),
                  Style::Success);
  } else {
    console.print("No organizations mapping found (this is optional).", Style::Warning);
  }
  return rows;
}

MappingConfiguration read_mapping_configuration(Console& console, const std::string& config_folder) {
  MappingConfiguration configuration;
  configuration.inclusions = read_inclusions_mapping_config(console, config_folder);
  configuration.organizations = read_organizations_mapping_config(console, config_folder);
  return configuration;
}

}  // namespace ov
