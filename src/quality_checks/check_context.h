// What the quality checks of one run share: the run they belong to (its
// console and its stop), the debug switch and the regression rules once
// loaded. The caller makes it at start-up and hands it to every entry point
// of the module; tests make their own.
#pragma once

#include <vector>

#include "platform/json/value.h"
#include "platform/run_context.h"
#include "quality_checks/regression_rule.h"

namespace ov::quality_checks {

struct CheckContext {
  explicit CheckContext(const RunContext& run_context) : run(run_context) {}

  // Not owned; it outlives the context.
  const RunContext& run;
  // Set by "--debug": the normal regression rules then list every change
  // they counted.
  bool debug_mode = false;
  // The regression rules in sheet order, one per accepted row; empty until
  // load_regression_check_config has run.
  std::vector<RegressionRule> regression_check_config;
};

}  // namespace ov::quality_checks
