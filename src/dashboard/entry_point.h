// The program's entry: start-up, the choice of the run mode, the top-level
// guard and the closing prompt that keeps the console window open.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/exit_status.h"
#include "platform/run_context.h"
#include "dashboard/report/run_report.h"

namespace ov {

// The three run modes, as the entry point sees them.
struct RunModes {
  std::function<void(const std::vector<std::string>& args)> check_only;
  std::function<void()> excel_only;
  std::function<void()> collection;
};

enum class Mode { Collection, CheckOnly, ExcelOnly };

// The mode the arguments select: --check-only first, then --excel-only,
// else the collection run.
Mode chosen_mode(const std::vector<std::string>& args);
// "collection", "check-only" or "excel-only".
const char* mode_name(Mode mode);

// Removes the first "--debug" from `args`; true when there was one.
bool consume_debug_flag(std::vector<std::string>& args);

// Runs exactly one mode: --check-only first, then --excel-only, else the
// collection run.
void choose_mode(const std::vector<std::string>& args, const RunModes& modes);

// Runs `body` under the top-level guard: an error that leaves it is logged
// at CRITICAL with its trace and printed in French on `run`'s console.
// Returns Done, or Error when the guard caught an error. The closing steps
// are the caller's.
//
// A run that the operator's interrupt stopped is no error: whatever way it
// left `body` (Interrupted, an unanswered prompt's error, a quiet end), one
// line says what was interrupted and that nothing more was written, and the
// result is Interrupted. A run that an error stopped for everyone
// (stop_because) was not interrupted: what leaves `body` is an error.
ExitStatus run_guarded(const RunContext& run, const std::function<void()>& body);

// The closing steps of every way out: two line breaks and the closing prompt.
void closing_prompt(const RunContext& run);

// The log every run writes to, in the working directory.
inline constexpr const char* LOG_FILE_NAME = "dashboard.log";

int run_program(int argc, char** argv);

}  // namespace ov
