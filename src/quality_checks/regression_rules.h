// The regression rules: the sheet "Regression_Check" of the configuration
// workbook, read as stored (a formula gives its formula text), validated row
// by row and kept as the run's ordered list of rules.
//
// Each accepted row becomes a RegressionRule.
#pragma once

#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/console/console.h"
#include "platform/json/value.h"
#include "platform/xlsx/reader.h"
#include "quality_checks/check_context.h"
#include "quality_checks/regression_rule.h"

namespace ov::quality_checks {

inline constexpr const char* REGRESSION_CHECK_TABLE_NAME = "Regression_Check";

// A fatal problem of the rule configuration; the message is the operator's
// text (also logged at CRITICAL and printed in bold red).
struct RegressionConfigError : Error {
  explicit RegressionConfigError(const std::string& message) : Error(ErrorKind::Configuration, message) {}
};

// Reads and validates the sheet of the configuration workbook found in the
// configuration folder, replaces the context's rules and prints
// "Loaded {n} regression check rules." on its console. Throws
// RegressionConfigError (rules left unchanged); the reader's own errors
// (damaged file) pass through unchanged.
void load_regression_check_config(CheckContext& context);

// The validation of the sheet's rows alone: warnings go to `out`, fatal
// problems are logged, printed and thrown.
std::vector<RegressionRule> parse_regression_rules(const xlsx::SheetData& sheet, console::Console& out);

}  // namespace ov::quality_checks
