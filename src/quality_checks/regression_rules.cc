/*
 * Reads the rule sheet of the dashboard workbook and turns its rows into typed rules in sheet
 * order. parse_regression_rules builds a JSON row from the headings, validate_row drops, refuses
 * or flags it, and regression_rule_of converts what is left. Problems come in two grades: fail
 * stops the whole load by throwing, while warn lets the rule through with "_config_error" set.
 * Checks run in a fixed order, so a row with several fatal problems reports the first. The context
 * gets the new rules only once the whole sheet has been handled without a fatal problem.
 */
#include "quality_checks/regression_rules.h"

#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "constants/constants.h"
#include "platform/json/json_parse.h"
#include "platform/log/log.h"
#include "platform/xlsx/cell_json.h"
#include "platform/text/lower_case.h"
#include "constants/config_path.h"

namespace ov::quality_checks {
namespace {

using console::Style;

// The message is logged and printed before the throw, so the operator sees it whatever the caller
// does with the exception.
[[noreturn]] void fail(console::Console& out, const std::string& message) {
  log::critical(message);
  out.print(message, Style::Critical);
  throw RegressionConfigError(message);
}

void warn(console::Console& out, const std::string& message) { out.print(message, Style::Warning); }

bool is_non_empty_text(const Json& v) { return v.is_string() && !v.get_ref<const std::string&>().empty(); }

bool is_empty_selection(const Json& v) {
  return v.is_null() || (v.is_array() && v.empty()) || (v.is_string() && v.get_ref<const std::string&>().empty());
}

bool is_step_action(const Json& v) { return v.is_string() && (v == "include" || v == "exclude"); }

bool is_dotted_selector(const Json& v) {
  return v.is_string() && v.get_ref<const std::string&>().find('.') != std::string::npos;
}

const Json& member(const Json& row, const char* column) {
  static const Json none;
  auto it = row.find(column);
  return it == row.end() ? none : *it;
}

// An empty cell, a text such as "5" and a formula read as stored all fail, while TRUE passes as 1
// and 0 is allowed.
void require_threshold(console::Console& out, const Json& row, const char* column, int row_number) {
  auto value = threshold_value(member(row, column));
  if (!value || *value < 0)
    fail(out, fmt::format("Error in Regression_Check config, row {}: '{}' must be a number >= 0.", row_number, column));
}

// Replaces the JSON text in the row by its parsed value, which the later checks and
// regression_rule_of then read. Null, "" and non-text cells stay as they are for those checks to
// judge. The text "null" parses to null and so counts as an absent value.
void parse_json_column(console::Console& out, Json& row, const char* column, int row_number) {
  auto it = row.find(column);
  if (it == row.end() || !is_non_empty_text(*it)) return;
  Json parsed = parse_json_or_discarded(it->get_ref<const std::string&>());
  if (parsed.is_discarded())
    fail(out, fmt::format("Error in Regression_Check config, row {}, field '{}': Invalid JSON format.", row_number, column));
  *it = std::move(parsed);
}

// Checks the steps of "field_selection"; warns about the first bad one.
bool field_selection_is_valid(console::Console& out, const Json& selection, int row) {
  if (!selection.is_array()) {
    warn(out, fmt::format("⚠ Row {}: 'field_selection' must be a JSON array of [action, selector] pairs, skipping rule", row));
    return false;
  }
  // An empty list passes, as it has no step to check. The length is tested first because the
  // checks after it index step[0] and step[1].
  for (std::size_t i = 0; i < selection.size(); ++i) {
    const Json& step = selection[i];
    if (!step.is_array() || step.size() != 2) {
      warn(out, fmt::format("⚠ Row {}: field_selection[{}] must be array of 2 elements [action, selector], skipping rule", row, i));
      return false;
    }
    if (!is_step_action(step[0])) {
      warn(out, fmt::format("⚠ Row {}: field_selection[{}] action must be 'include' or 'exclude', got '{}', skipping rule",
                            row, i, text_form(step[0])));
      return false;
    }
    if (!is_dotted_selector(step[1])) {
      warn(out, fmt::format("⚠ Row {}: field_selection[{}] selector must be string with dot notation "
                            "(e.g., '*.*', 'group.*', 'group.field'), got '{}', skipping rule",
                            row, i, text_form(step[1])));
      return false;
    }
  }
  return true;
}

// Checks the steps of "transitions"; warns about the first bad one.
bool transitions_are_valid(console::Console& out, const Json& transitions, int row) {
  if (!transitions.is_array()) {
    warn(out, fmt::format("⚠ Row {}: 'transitions' must be a JSON array, skipping this rule", row));
    return false;
  }
  for (std::size_t i = 0; i < transitions.size(); ++i) {
    const Json& step = transitions[i];
    // The length test guards the indexing below. The last two elements, from and to, are not
    // checked here, so numbers or null pass.
    if (!step.is_array() || step.size() != 4) {
      warn(out, fmt::format("⚠ Row {}: transitions[{}] must be array of 4 elements [action, field_selector, from, to], skipping",
                            row, i));
      return false;
    }
    if (!is_step_action(step[0])) {
      warn(out, fmt::format("⚠ Row {}: transitions[{}] action must be 'include' or 'exclude', got '{}', skipping", row, i,
                            text_form(step[0])));
      return false;
    }
    if (!is_dotted_selector(step[1])) {
      warn(out, fmt::format("⚠ Row {}: transitions[{}] field_selector must be string with dot notation "
                            "(e.g., '*.*', 'group.*', 'group.field'), got '{}', skipping",
                            row, i, text_form(step[1])));
      return false;
    }
  }
  return true;
}

// New Inclusions is not among these: it takes the normal branch and needs a field_selection,
// though "[]" is enough.
bool is_special_without_selection(const std::string& label) {
  return label == NEW_FIELDS_LABEL || label == DELETED_FIELDS_LABEL || label == DELETED_INCLUSIONS_LABEL;
}

bool should_skip(const Json& row, const xlsx::SheetRow& cells) {
  // The word may stand anywhere in the text and in any case, so "IGNORE this" skips the row; a
  // logical TRUE does not, as it is no text.
  const Json& ignore = member(row, "ignore");
  if (ignore.is_string() && lower_case(ignore.get<std::string>()).find("ignore") != std::string::npos) return true;
  if (cells.all_empty()) return true;
  return !is_non_empty_text(member(row, "bloc_title"));
}

// Validates one row; returns the rule to store, or nothing to skip it.
std::optional<Json> validate_row(console::Console& out, Json row, const xlsx::SheetRow& cells, int row_number) {
  // Comes before the checks, so a skipped row may hold broken JSON or no thresholds without
  // stopping the load.
  if (should_skip(row, cells)) return std::nullopt;
  if (!is_non_empty_text(member(row, "line_label")))
    fail(out, fmt::format("Error in Regression_Check config, row {}: 'line_label' is mandatory when 'bloc_title' is specified.",
                          row_number));
  require_threshold(out, row, "warning_threshold", row_number);
  require_threshold(out, row, "critical_threshold", row_number);
  parse_json_column(out, row, "field_selection", row_number);
  parse_json_column(out, row, "transitions", row_number);

  const std::string label = member(row, "line_label").get<std::string>();
  const Json& selection = member(row, "field_selection");
  bool config_error = false;
  if (is_special_without_selection(label)) {
    if (!is_empty_selection(selection)) {
      warn(out, fmt::format("⚠ Row {}: Special rule '{}' should have empty field_selection, got {}", row_number, label,
                            text_form(selection)));
      config_error = true;
    }
  } else {
    // Only null is fatal here; "" gets past this test, fails as a non-array and leaves a flagged
    // rule.
    if (selection.is_null())
      fail(out, fmt::format("Error in Regression_Check config, row {}: 'field_selection' is mandatory for rule '{}'.",
                            row_number, label));
    config_error = !field_selection_is_valid(out, selection, row_number);
  }
  const Json& scope = member(row, "bloc_scope");
  if (!scope.is_null() && scope != "all" && scope != "any")
    fail(out, fmt::format("Error in Regression_Check config, row {}: 'bloc_scope' must be 'all' or 'any'.", row_number));
  const Json& transitions = member(row, "transitions");
  // Runs even when the selection has already failed, so one row can give a warning for each
  // column.
  if (!transitions.is_null() && !transitions_are_valid(out, transitions, row_number)) config_error = true;
  if (config_error) row["_config_error"] = true;
  return row;
}

}  // namespace

std::vector<RegressionRule> parse_regression_rules(const xlsx::SheetData& sheet, console::Console& out) {
  std::vector<RegressionRule> rules;
  const xlsx::SheetRow* header = sheet.row(1);
  // Without a row 1 there are no column names, so the result is an empty list and not an error.
  if (header == nullptr) return rules;
  // Only the rows that hold cells: the empty ones are skipped anyway.
  for (const xlsx::SheetRow& cells : sheet.rows) {
    // The number is the row's place in the sheet, not its index in sheet.rows, so messages name
    // the row the operator sees.
    if (cells.number < 2) continue;
    Json row = Json::object();
    for (const xlsx::RowCell& name : header->cells) {
      if (name.cell.empty()) continue;  // a column without a name holds nothing a rule reads
      // Columns are matched by heading, so their order is free; of two equal headings, the later
      // one in the header wins.
      row[text_form(xlsx::cell_to_json(name.cell))] = xlsx::cell_to_json(cells.at(name.col));
    }
    auto rule = validate_row(out, std::move(row), cells, cells.number);
    if (rule) rules.push_back(regression_rule_of(*rule));
  }
  return rules;
}

void load_regression_check_config(CheckContext& context) {
  auto& out = context.run.console();
  const auto path = (std::filesystem::path(get_config_path()) / DASHBOARD_CONFIG_FILE_NAME).string();
  std::error_code ec;
  // With the error_code overload a file system error gives false and ends in this same message,
  // not in another exception.
  if (!std::filesystem::is_regular_file(path, ec)) fail(out, fmt::format("Error: Configuration file not found at: {}", path));
  auto workbook = xlsx::Workbook::open(path);
  if (!workbook.has_sheet(REGRESSION_CHECK_TABLE_NAME))
    fail(out, fmt::format("Error: Sheet '{}' not found in the configuration file.", REGRESSION_CHECK_TABLE_NAME));
  auto rules = parse_regression_rules(workbook.read_sheet(REGRESSION_CHECK_TABLE_NAME, xlsx::ReadMode::Stored), out);
  // Taken before the move, after which the size of rules can't be relied on.
  const auto count = rules.size();
  context.regression_check_config = std::move(rules);
  out.print(fmt::format("Loaded {} regression check rules.", count), Style::Green);
}

}  // namespace ov::quality_checks
