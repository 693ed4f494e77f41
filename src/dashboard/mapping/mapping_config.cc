#include "dashboard/mapping/mapping_config.h"

#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "constants/constants.h"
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

void add_source_type_and_value(FieldDefinition& definition) {
  Json source_type = nullptr;
  Json source_value = nullptr;
  const Json& source_id = definition.contains("source_id") ? definition["source_id"] : Json(nullptr);
  if (source_id.is_string() && !source_id.get_ref<const std::string&>().empty()) {
    const std::string& id = source_id.get_ref<const std::string&>();
    static const std::pair<const char*, const char*> kPrefixes[] = {
        {"q_id=", "q_id"}, {"q_name=", "q_name"}, {"q_category=", "q_category"}};
    static const char* const kKeywords[] = {"record", "inclusion", "request", "6_month_visit"};
    bool matched = false;
    for (const auto& [prefix, type] : kPrefixes) {
      if (id.rfind(prefix, 0) == 0) {
        source_type = type;
        source_value = id.substr(std::string_view(prefix).size());
        matched = true;
        break;
      }
    }
    for (const char* keyword : kKeywords) {
      if (!matched && id == keyword) {
        source_type = keyword;
        matched = true;
      }
    }
    if (!matched) source_value = id;  // a custom function name, or a source the evaluation will report
  }
  definition["source_type"] = std::move(source_type);
  definition["source_value"] = std::move(source_value);
}

constexpr const char* kJsonColumns[] = {"field_path", "field_condition", "true_if_any", "value_labels"};

// Turns one kept row into its field definition, or fails with the row's message.
FieldDefinition field_definition(Console& console, Json row, int row_number) {
  const Json& field_name = row.contains("field_name") ? row["field_name"] : Json(nullptr);
  if (!field_name.is_string() || field_name.get_ref<const std::string&>().empty()) {
    fail(console, fmt::format("Error in config file, row {}: 'field_name' is mandatory.", row_number));
  }
  row["field_name"] = clean_field_name(field_name.get<std::string>());
  add_source_type_and_value(row);
  for (const char* column : kJsonColumns) {
    Json cell = row.contains(column) ? row[column] : Json(nullptr);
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
  return row;
}

bool is_not_specified(const Json& row) {
  return row.contains("source_name") && row["source_name"].is_string() && row["source_name"] == "Not Specified";
}

}  // namespace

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
    definitions.push_back(field_definition(console, std::move(row), r));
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
