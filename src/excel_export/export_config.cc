/*
 * Reads the dashboard configuration workbook into workbook and sheet specifications, and checks
 * those against the Excel templates they name. Loading turns a sheet into rows keyed by column
 * name, then parses the good rows and gathers a message for each one it rejects. Validation opens
 * each template, measures the targets that belong to it and compares their size with the column
 * mapping. Both report through a list of messages and a verdict that one message makes Critical.
 * Row and target problems are collected together, while a missing configuration file or sheet ends
 * the load at once.
 */
#include "excel_export/export_config.h"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "constants/constants.h"
#include "platform/json/json_parse.h"
#include "excel_export/json_helpers.h"
#include "excel_export/row_selection.h"
#include "platform/log/log.h"
#include "platform/xlsx/cell_json.h"
#include "constants/config_path.h"

namespace ov::excel_export {
namespace {

namespace fs = std::filesystem;

// One data row of a configuration sheet: its number in the sheet and its
// cells by column name.
struct SheetRow {
  int number = 0;
  Json cells;
};

struct SheetTable {
  std::vector<std::string> columns;
  std::vector<SheetRow> rows;  // entirely empty rows left out

  // Lets the caller tell an absent column from a present one whose cells are empty; the loader
  // checks the output action in the second case but not in the first.
  bool has_column(const std::string& name) const {
    return std::find(columns.begin(), columns.end(), name) != columns.end();
  }
};

SheetTable read_table(const xlsx::Workbook& workbook, const std::string& sheet_name) {
  xlsx::SheetData data = workbook.read_sheet(sheet_name, xlsx::ReadMode::Stored);
  SheetTable table;
  // Row 1 is the header. A sheet without it gives a table with no columns and no rows, which is
  // not an error.
  const xlsx::SheetRow* header_row = data.row(1);
  if (header_row == nullptr) return table;
  std::vector<std::pair<int, std::string>> header;  // named columns
  for (const auto& cell : header_row->cells) {
    if (cell.cell.empty()) continue;
    header.emplace_back(cell.col, text_form(xlsx::cell_to_json(cell.cell)));
    table.columns.push_back(header.back().second);
  }
  // A row is what its named columns hold: one whose named cells are all
  // empty is an empty row, whatever stray value lies beyond the table.
  for (const xlsx::SheetRow& cells : data.rows) {
    if (cells.number < 2) continue;
    Json row = Json::object();
    bool any_value = false;
    for (const auto& [col, name] : header) {
      Json value = xlsx::cell_to_json(cells.at(col));
      any_value = any_value || !value.is_null();
      row[name] = std::move(value);
    }
    // The row keeps its number in the sheet although empty rows are dropped: with data in rows 2
    // and 5, a message about the second entry says row 5.
    if (any_value) table.rows.push_back({cells.number, std::move(row)});
  }
  return table;
}

// Text for messages; the test itself is made by output_action_named, so a change to the accepted
// actions has to reach both places. The source types below work the same way.
const std::string kOutputActionsText = "['Overwrite', 'Increment', 'Backup']";
const std::string kSourceTypesText = "['Inclusions', 'Organizations', 'Variable']";

bool names_an_output_action(const Json& value) {
  // The type is tested first because get_ref throws on a value that is not a string; a number or
  // null then counts as no match.
  return value.is_string() && output_action_named(value.get_ref<const std::string&>());
}

bool names_a_source_kind(const Json& value) {
  return value.is_string() && source_kind_named(value.get_ref<const std::string&>());
}

// The message for a rejected Excel_Workbooks row, or nothing.
std::optional<std::string> check_workbook_row(const SheetRow& row, bool has_action_column) {
  for (const char* column : {"workbook_id", "workbook_template_name", "output_file_name_template"}) {
    if (is_falsy(entry_or_null(row.cells, column)))
      return fmt::format("Row {}: '{}' is mandatory", row.number, column);
  }
  // A sheet with no such column passes, but once the column exists an empty cell is rejected like
  // a wrong word, since null names no action.
  if (has_action_column && !names_an_output_action(entry_or_null(row.cells, "if_output_exists")))
    return fmt::format("Row {}: 'if_output_exists' must be one of {}", row.number, kOutputActionsText);
  return std::nullopt;
}

// Checks an Excel_Sheets row and decodes its JSON columns in place; the
// message when the row is rejected.
std::optional<std::string> check_sheet_row(SheetRow& row) {
  const Json& source_type = entry_or_null(row.cells, "source_type");
  if (is_falsy(source_type)) return fmt::format("Row {}: 'source_type' is mandatory", row.number);
  if (!names_a_source_kind(source_type))
    return fmt::format("Row {}: 'source_type' must be one of {}", row.number, kSourceTypesText);
  for (const char* column : {"source", "target_name"}) {
    if (is_falsy(entry_or_null(row.cells, column)))
      return fmt::format("Row {}: '{}' is mandatory", row.number, column);
  }
  // These columns are optional. Indexing creates a null entry when the column is absent, so an
  // accepted row has all three keys afterwards.
  for (const char* column : {"filter_condition", "sort_keys", "value_replacement"}) {
    Json& cell = row.cells[column];
    if (is_falsy(cell)) {
      cell = nullptr;
      continue;
    }
    if (!cell.is_string()) continue;  // a number stays as it is
    // Text is replaced by what it parses to, so a cell with the text [1, 2] becomes a list. Bad
    // JSON shows up as a discarded value, not as an exception. A rejected row may have its earlier
    // columns already decoded, which does no harm because the caller drops it.
    Json decoded = parse_json_or_discarded(cell.get_ref<const std::string&>());
    if (decoded.is_discarded())
      return fmt::format("Row {}, field '{}': Invalid JSON format", row.number, column);
    cell = std::move(decoded);
  }
  return std::nullopt;
}

// Takes over the partial result and adds to it, so row messages gathered before the failure stay
// in front of the final one.
LoadedExportConfig failed_load(LoadedExportConfig result, std::string message) {
  result.verdict = ConfigVerdict::Critical;
  result.error_messages.push_back(std::move(message));
  return result;
}

}  // namespace

LoadedExportConfig load_excel_export_config(console::Console* console) {
  return load_excel_export_config_from(get_config_path(), console);
}

// console may be null, which suppresses printing but not logging. A missing or unreadable file is
// logged and printed here; missing sheets and rejected rows are handed back in error_messages
// alone.
LoadedExportConfig load_excel_export_config_from(const std::string& config_folder, console::Console* console) {
  LoadedExportConfig result;
  std::string path = (fs::path(config_folder) / DASHBOARD_CONFIG_FILE_NAME).string();
  std::error_code ec;
  // The error_code overload returns false when the path cannot be examined, so that case is
  // reported as not found and does not throw.
  if (!fs::exists(path, ec)) {
    std::string message = "Error: Configuration file not found at: " + path;
    log::critical(message);
    if (console) console->print(message, console::Style::Critical);
    return failed_load(std::move(result), message);
  }
  std::optional<xlsx::Workbook> workbook;
  try {
    workbook.emplace(xlsx::Workbook::open(path));
  } catch (const std::exception& e) {
    // A damaged configuration workbook is reported like a missing one.
    std::string message = fmt::format("Error: Could not read configuration file {}: {}", path, e.what());
    log::critical(message);
    if (console) console->print(message, console::Style::Critical);
    return failed_load(std::move(result), message);
  }

  if (!workbook->has_sheet(EXCEL_WORKBOOKS_TABLE_NAME))
    return failed_load(std::move(result), "Error: Sheet 'Excel_Workbooks' not found in configuration file.");
  try {
    SheetTable table = read_table(*workbook, EXCEL_WORKBOOKS_TABLE_NAME);
    bool has_action_column = table.has_column("if_output_exists");
    std::vector<WorkbookSpec> workbooks;
    for (const auto& row : table.rows) {
      if (auto message = check_workbook_row(row, has_action_column)) {
        // A rejected row is left out and the loop goes on, so one load reports the first fault of
        // each bad row.
        result.error_messages.push_back(*message);
        continue;
      }
      workbooks.push_back(parse_workbook_row(row.cells));
    }
    result.workbooks = std::move(workbooks);
  } catch (const std::exception& e) {
    return failed_load(LoadedExportConfig{{}, {}, ConfigVerdict::Critical, std::move(result.error_messages)},
                       fmt::format("Error loading Excel_Workbooks sheet: {}", e.what()));
  }

  if (!workbook->has_sheet(EXCEL_SHEETS_TABLE_NAME))
    return failed_load(std::move(result), "Error: Sheet 'Excel_Sheets' not found in configuration file.");
  // Declared outside the try block so that rows parsed before an exception are still handed back
  // with the failure.
  std::vector<SheetSpec> sheets;
  try {
    SheetTable table = read_table(*workbook, EXCEL_SHEETS_TABLE_NAME);
    for (auto& row : table.rows) {
      // A row without a workbook_id is skipped without a message, before its other cells are
      // checked.
      if (is_falsy(entry_or_null(row.cells, "workbook_id"))) continue;
      if (auto message = check_sheet_row(row)) {
        result.error_messages.push_back(*message);
        continue;
      }
      if (auto sheet = parse_sheet_row(row.cells)) sheets.push_back(std::move(*sheet));
    }
  } catch (const std::exception& e) {
    result.sheets = std::move(sheets);
    return failed_load(std::move(result), fmt::format("Error loading Excel_Sheets sheet: {}", e.what()));
  }
  result.sheets = std::move(sheets);
  result.verdict = result.error_messages.empty() ? ConfigVerdict::Usable : ConfigVerdict::Critical;
  return result;
}

// Looks for a defined name first and a table second. Leaving the first loop by break still lets a
// table of the same name answer, whereas a cell part that cannot be parsed ends the search with
// nothing.
std::optional<RangeDimensions> get_named_range_dimensions(const xlsx::Workbook& workbook,
                                                          const std::string& range_name) {
  for (const auto& name : workbook.defined_names()) {
    if (name.name != range_name) continue;
    // For "=Data!$E$1" the equals sign goes, the split at '!' gives Data and $E$1, and without the
    // dollar signs E1 is a range of one cell.
    std::string ref = name.refers_to;
    if (!ref.empty() && ref[0] == '=') ref.erase(0, 1);
    auto bang = ref.find('!');
    // A reference with several areas ("A!$A$1,A!$B$2") is not one range.
    if (bang == std::string::npos || ref.find('!', bang + 1) != std::string::npos) break;
    std::string sheet = ref.substr(0, bang);
    std::string range = ref.substr(bang + 1);
    auto first = sheet.find_first_not_of("'\"");
    auto last = sheet.find_last_not_of("'\"");
    sheet = first == std::string::npos ? "" : sheet.substr(first, last - first + 1);
    // A quoted sheet name doubles its apostrophes, so It''s becomes It's. Searching on from p + 1
    // keeps the apostrophe that remains from being paired again.
    for (std::size_t p = sheet.find("''"); p != std::string::npos; p = sheet.find("''", p + 1)) sheet.erase(p, 1);
    std::erase(range, '$');
    if (!workbook.has_sheet(sheet)) break;
    auto parsed = xlsx::parse_range_ref(range);
    if (!parsed || !parsed->sheet.empty()) return std::nullopt;
    return RangeDimensions{sheet, parsed->cells()};
  }
  for (const auto& sheet : workbook.sheet_names()) {
    for (const auto& table : workbook.tables(sheet)) {
      if (table.name != range_name) continue;
      auto parsed = xlsx::parse_range_ref(table.ref);
      if (!parsed) return std::nullopt;
      int header_rows = std::max(0, table.header_row_count);
      xlsx::CellRange cells = parsed->cells();
      // A one-cell reference without a colon is returned as it is; taking a header row off it
      // would leave no rows.
      if (cells.width() == 1 && cells.height() == 1 && table.ref.find(':') == std::string::npos)
        return RangeDimensions{sheet, cells};
      // With one header row, A1:B2 becomes A2:B2, height 1 and width 2. A table A1:B3 that also
      // has a totals row comes to the same A2:B2.
      cells.top += header_rows;
      // A totals row sits below the template row and is not one of the data rows.
      if (table.totals_row_count > 0) cells.bottom -= 1;
      return RangeDimensions{sheet, cells};
    }
  }
  return std::nullopt;
}

namespace {

// Kept apart from the measuring above, because a result without dimensions can also mean that the
// name exists but is not one plain range.
bool target_exists(const xlsx::Workbook& workbook, const std::string& target) {
  for (const auto& name : workbook.defined_names())
    if (name.name == target) return true;
  for (const auto& sheet : workbook.sheet_names())
    for (const auto& table : workbook.tables(sheet))
      if (table.name == target) return true;
  return false;
}

void validate_target(const xlsx::Workbook& workbook, const SheetSpec& sheet, const std::string& template_name,
                     const std::string& workbook_id, const std::vector<Json>& mapping_config,
                     std::vector<std::string>& messages) {
  const std::string& target = sheet.target_name;
  if (!target_exists(workbook, target)) {
    messages.push_back(fmt::format("Named range '{}' (template: {}, workbook_id: {}) not found in template", target,
                                   template_name, workbook_id));
    return;
  }
  auto dims = get_named_range_dimensions(workbook, target);
  if (!dims) return;
  if (sheet.source_kind == SourceKind::Variable) {
    if (dims->cells.height() != 1 || dims->cells.width() != 1)
      messages.push_back(fmt::format(
          "Target '{}' (template: {}) for Variable source must reference a single cell (found {}x{})", target,
          template_name, dims->cells.height(), dims->cells.width()));
    return;
  }
  // No return follows this message, so one target can be reported both for its height and for its
  // width.
  if (dims->cells.height() != 1)
    messages.push_back(fmt::format(
        "Target '{}' (template: {}, source_type: {}) must have height=1 (found height={}). Template row must be a "
        "single row.",
        target, template_name, source_kind_name(sheet.source_kind), dims->cells.height()));
  if (sheet.source.empty() || mapping_config.empty()) return;
  auto mapping = get_column_mapping(mapping_config, sheet.source, sheet.source_kind);
  if (!mapping || mapping->empty()) return;
  // The mapping is ordered by column index from 0, so its last key is the largest. A width of 2
  // holds indices 0 and 1; a largest index of 2 needs a width of at least 3.
  int max_index = mapping->rbegin()->first;
  if (max_index >= dims->cells.width())
    messages.push_back(fmt::format(
        "Target '{}' (template: {}) width={} is insufficient. Maximum column index from mapping is {} (0-based). "
        "Width must be > {}.",
        target, template_name, dims->cells.width(), max_index, max_index));
}

}  // namespace

ValidationOutcome validate_excel_config(const std::optional<ExportConfig>& excel_config,
                                        const std::vector<Json>& inclusions_mapping_config,
                                        const std::vector<Json>& organizations_mapping_config) {
  if (!excel_config) return {};
  return validate_excel_config_in(get_config_path(), *excel_config, inclusions_mapping_config,
                                  organizations_mapping_config);
}

ValidationOutcome validate_excel_config_in(const std::string& config_folder, const ExportConfig& excel_config,
                                           const std::vector<Json>& inclusions_mapping_config,
                                           const std::vector<Json>& organizations_mapping_config) {
  ValidationOutcome outcome;
  // Each optional is tested before it is dereferenced. Without workbooks or sheets there is
  // nothing to compare, and the outcome has no messages.
  if (!excel_config.workbooks || excel_config.workbooks->empty() || !excel_config.sheets ||
      excel_config.sheets->empty())
    return outcome;
  auto& messages = outcome.messages;
  // A template is opened once per workbook entry, so two entries that share one are checked
  // separately, each under its own id. A missing template is reported and the loop moves on to the
  // next entry.
  for (const WorkbookSpec& workbook_spec : *excel_config.workbooks) {
    const std::string& template_name = workbook_spec.template_name;
    const Json& id = workbook_spec.id;
    std::string id_text = text_form(id);
    fs::path template_path = fs::path(config_folder) / template_name;
    std::error_code ec;
    if (!fs::exists(template_path, ec)) {
      messages.push_back(
          fmt::format("Template '{}' (workbook_id: {}) not found in config/", template_name, id_text));
      continue;
    }
    std::optional<xlsx::Workbook> workbook;
    try {
      workbook.emplace(xlsx::Workbook::open(template_path.string()));
      for (const SheetSpec& sheet : *excel_config.sheets) {
        if (!values_equal(sheet.workbook_id, id)) continue;
        // Variable sources also get the organizations mapping here, which has no effect:
        // validate_target returns for them before it reads the mapping.
        const auto& mapping_config = sheet.source_kind == SourceKind::Inclusions ? inclusions_mapping_config
                                                                                 : organizations_mapping_config;
        validate_target(*workbook, sheet, template_name, id_text, mapping_config, messages);
      }
    } catch (const std::exception& e) {
      // A template whose parts cannot be read is as unusable as one that
      // does not open.
      messages.push_back(fmt::format("Template '{}' (workbook_id: {}) is not a valid Excel file: {}", template_name,
                                     id_text, e.what()));
    }
  }
  outcome.verdict = messages.empty() ? ConfigVerdict::Usable : ConfigVerdict::Critical;
  return outcome;
}

}  // namespace ov::excel_export
