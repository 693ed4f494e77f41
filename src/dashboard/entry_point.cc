#include "dashboard/entry_point.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <exception>

#include <fmt/format.h>

#include "platform/concurrency/interruption.h"
#include "platform/error.h"
#include "platform/log/log.h"

namespace ov {
namespace {

bool has_flag(const std::vector<std::string>& args, const char* flag) {
  return std::find(args.begin(), args.end(), flag) != args.end();
}

// What the trace lines after the CRITICAL line hold: the error's type and
// message, and the chain of nested errors when there is one.
std::string describe_trace(const std::exception& e) {
  return "Traceback (most recent error last):\n  " + error_trace(e, TraceNaming::ByType);
}

ExitStatus report_interruption(console::Console& console, const Interrupted& interrupted) {
  console.print("");
  console.print("⚠ " + (interrupted.what.empty() ? std::string("Interrupted: nothing was written.") : interrupted.what),
                console::Style::Warning);
  return ExitStatus::Interrupted;
}

}  // namespace

bool consume_debug_flag(std::vector<std::string>& args) {
  auto it = std::find(args.begin(), args.end(), "--debug");
  if (it == args.end()) return false;
  args.erase(it);
  return true;
}

Mode chosen_mode(const std::vector<std::string>& args) {
  if (has_flag(args, "--check-only")) return Mode::CheckOnly;
  if (has_flag(args, "--excel-only")) return Mode::ExcelOnly;
  return Mode::Collection;
}

const char* mode_name(Mode mode) {
  switch (mode) {
    case Mode::CheckOnly: return "check-only";
    case Mode::ExcelOnly: return "excel-only";
    case Mode::Collection: break;
  }
  return "collection";
}

void choose_mode(const std::vector<std::string>& args, const RunModes& modes) {
  switch (chosen_mode(args)) {
    case Mode::CheckOnly: return modes.check_only(args);
    case Mode::ExcelOnly: return modes.excel_only();
    case Mode::Collection: return modes.collection();
  }
}

ExitStatus run_guarded(const RunContext& run, const std::function<void()>& body) {
  console::Console& console = run.console();
  const std::stop_token& interrupt = run.interrupt();
  try {
    body();
    if (interrupt.stop_requested()) return report_interruption(console, {});
    return ExitStatus::Done;
  } catch (const Interrupted& interrupted) {
    return report_interruption(console, interrupted);
  } catch (const std::exception& e) {
    if (interrupt.stop_requested()) return report_interruption(console, {});
    log::critical(fmt::format("Le script principal s'est terminé prématurément à cause d'une exception: {}", e.what()),
                  describe_trace(e));
    console.print(fmt::format("Le script s'est arrêté à cause d'une erreur : {}", e.what()));
  } catch (...) {
    if (interrupt.stop_requested()) return report_interruption(console, {});
    log::critical("Le script principal s'est terminé prématurément à cause d'une exception: unknown error");
    console.print("Le script s'est arrêté à cause d'une erreur : unknown error");
  }
  return ExitStatus::Error;
}

void closing_prompt(const RunContext& run) {
  run.console().print("");
  run.console().print("");
  run.console().wait_for_enter("Press Enter to exit...");
}

}  // namespace ov
