// The quality-check module's process-wide state: the console every check
// prints to, the debug flag and the loaded regression rules. Set at start-up
// (or on first need) on the driver thread; read by the checks afterwards.
#pragma once

#include <vector>

#include "platform/console/console.h"
#include "platform/json/value.h"

namespace ov::quality_checks {

bool has_console();
// The console set by set_dependencies or the rule loader; a plain default
// console when none was set (ensure_console creates it).
console::Console& current_console();
void use_console(console::Console& console_instance);
void ensure_console();

bool debug_mode();
void set_debug_mode(bool on);

// The regression rules in sheet order, one map per accepted row.
const std::vector<Json>& regression_check_config();
void replace_regression_check_config(std::vector<Json> rules);

// Puts the module back into its start-up state (no console, debug off, no
// rules); for tests, which run many scenarios in one process.
void reset_module_state_for_tests();

}  // namespace ov::quality_checks
