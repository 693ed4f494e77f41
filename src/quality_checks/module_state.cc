/*
 * Keeps one state object for the whole process and creates a terminal console on first need. A
 * console given by use_console is only pointed to and must outlive its use; the default one is
 * owned here. Nothing is locked.
 */
#include "quality_checks/module_state.h"

#include <memory>

#include "platform/console/terminal_console.h"

namespace ov::quality_checks {
namespace {

struct ModuleState {
  console::Console* console = nullptr;
  std::unique_ptr<console::Console> default_console;
  bool debug_mode = false;
  std::vector<Json> rules;
};

// Built on the first call, so it does not depend on the initialization order of other static
// objects.
ModuleState& state() {
  static ModuleState s;
  return s;
}

}  // namespace

bool has_console() { return state().console != nullptr; }

console::Console& current_console() {
  ensure_console();
  return *state().console;
}

void use_console(console::Console& console_instance) { state().console = &console_instance; }

void ensure_console() {
  auto& s = state();
  if (s.console) return;
  if (!s.default_console) s.default_console = std::make_unique<console::TerminalConsole>();
  s.console = s.default_console.get();
}

bool debug_mode() { return state().debug_mode; }
void set_debug_mode(bool on) { state().debug_mode = on; }

const std::vector<Json>& regression_check_config() { return state().rules; }
void replace_regression_check_config(std::vector<Json> rules) { state().rules = std::move(rules); }

// The default console is kept, and ensure_console reuses it.
void reset_module_state_for_tests() {
  auto& s = state();
  s.console = nullptr;
  s.debug_mode = false;
  s.rules.clear();
}

}  // namespace ov::quality_checks
