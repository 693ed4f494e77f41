// The regression rules: the sheet "Regression_Check" of the configuration
// workbook, read as stored (a formula gives its formula text), validated row
// by row and kept as the run's ordered list of rules.
//
// A rule is the row's map from column name to cell value, with
// "field_selection" and "transitions" parsed from their JSON text and
// "_config_error" set to true when a non-fatal form check failed.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/json/value.h"
#include "platform/xlsx/reader.h"
#include "quality_checks/check_context.h"

namespace ov::quality_checks {

// A fatal problem of the rule configuration; the message is the operator's
// text (also logged at CRITICAL and printed in bold red).
struct RegressionConfigError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline constexpr const char* NEW_INCLUSIONS_LABEL = "New Inclusions";
inline constexpr const char* DELETED_INCLUSIONS_LABEL = "Deleted Inclusions";
inline constexpr const char* NEW_FIELDS_LABEL = "New Fields";
inline constexpr const char* DELETED_FIELDS_LABEL = "Deleted Fields";

// Reads and validates the sheet of the configuration workbook found in the
// configuration folder, replaces the context's rules and prints
// "Loaded {n} regression check rules." on its console. Throws
// RegressionConfigError (rules left unchanged); the reader's own errors
// (damaged file) pass through unchanged.
void load_regression_check_config(CheckContext& context);

// The validation of the sheet's rows alone: warnings go to `out`, fatal
// problems are logged, printed and thrown.
std::vector<Json> parse_regression_rules(const xlsx::SheetData& sheet, console::Console& out);

}  // namespace ov::quality_checks
