// run_program: start-up in the order the modules expect it, the mode, and
// the closing steps that every way out goes through.
#include <atomic>
#include <csignal>
#include <unistd.h>
#include <filesystem>
#include <map>
#include <optional>
#include <cstdlib>
#include <iostream>
#include <pthread.h>
#include <stop_token>
#include <thread>

#include <fmt/format.h>

#include "constants/settings.h"
#include "dashboard/collection/collection_run.h"
#include "dashboard/command_line.h"
#include "dashboard/entry_point.h"
#include "dashboard/run_modes.h"
#include "dashboard/service/retry_policy.h"
#include "dashboard/service_reachability.h"
#include "dashboard/setup_check.h"
#include "platform/concurrency/thread_pool.h"
#include "platform/console/raw_terminal.h"
#include "platform/console/terminal_console.h"
#include "platform/console/unattended_console.h"
#include "platform/log/log.h"
#include "platform/run_context.h"
#include "quality_checks/quality_checks.h"
#include "constants/config_path.h"

namespace ov {
namespace {

// Ctrl-C, and the SIGTERM or SIGHUP of a scheduler, a shutdown or a closed
// terminal: the signals are blocked in every thread and taken by one
// watcher. The first one is remembered in `stop_signal` and asks the run to
// stop (`interrupt`): pools are cancelled, requests abandoned, nothing more
// is written, and the run ends through the guard with status 128 + the
// signal. A second one, or one once the run is over (the closing prompt),
// ends the process at once.
sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
  return set;
}

void block_interrupts() {
  const sigset_t set = stop_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void watch_interrupts(std::stop_source interrupt, std::atomic<int>& stop_signal,
                      const console::SavedTerminal& terminal) {
  std::thread([interrupt, &stop_signal, &terminal]() mutable {
    const sigset_t set = stop_signals();
    for (;;) {
      int sig = 0;
      if (sigwait(&set, &sig) != 0) return;
      if (!interrupt.stop_requested()) {
        stop_signal = sig;
        interrupt.request_stop();
        continue;
      }
      terminal.restore();
      std::_Exit(signal_exit_status(sig));
    }
  }).detach();
}

std::optional<std::string> environment_variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// The working directory the program started in, where its workbooks go.
std::filesystem::path working_directory() {
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  return ec ? std::filesystem::path(".") : cwd;
}

std::string absolute_text(const std::filesystem::path& path) {
  return std::filesystem::absolute(path).lexically_normal().string();
}

// Help and version answer at once: no log is opened (the previous run's log
// stays), no closing prompt.
std::optional<int> answer_help_or_version(const CommandLine& line) {
  if (line.help) {
    std::cout << usage_text(absolute_text(get_config_path()), absolute_text(std::filesystem::current_path()));
    return 0;
  }
  if (line.version) {
    std::cout << "ov_dashboard " << OV_VERSION << "\n";
    return 0;
  }
  return std::nullopt;
}

// The settings, and the set-up of the chosen mode checked with them before
// its first prompt; for the collection run, that takes a connection to each
// of the study's services.
Settings read_checked_settings(const RunContext& run, const CommandLine& line, Mode mode) {
  LoadedSettings loaded = load_settings();
  if (line.both_modes)
    throw SetupError("--check-only and --excel-only cannot be given together: give the one mode to run");
  if (line.bad_on_critical)
    throw SetupError(line.bad_on_critical->empty()
                         ? std::string("--on-critical takes stop or write: --on-critical=write or --on-critical stop")
                         : fmt::format("--on-critical takes stop or write, not \"{}\"", *line.bad_on_critical));
  check_setup(run, loaded, SetupNeeds{mode == Mode::Collection, line.no_input}, get_config_path());
  if (mode == Mode::Collection)
    check_services_reachable(run, loaded, tls_connection_check(loaded.values.CA_BUNDLE, run.stop()));
  return std::move(loaded.values);
}

}  // namespace

int run_program(int argc, char** argv) {
  const CommandLine line = parse_command_line({argv, argv + argc}, environment_variable("OV_NO_INPUT"));
  if (auto code = answer_help_or_version(line)) return *code;
  block_interrupts();  // before any thread exists, so every thread inherits it

  log::open(LOG_FILE_NAME);
  ThreadPool subtasks_thread_pool(SUBTASKS_POOL_THREADS);
  std::stop_source interrupt;
  console::TerminalConsole terminal(interrupt);
  const console::SavedTerminal saved_terminal;
  // Unattended, the retry question stops the run and the go/no-go after
  // critical checks is answered by --on-critical; every other prompt takes
  // its default.
  std::optional<console::UnattendedConsole> unattended;
  if (line.no_input)
    unattended.emplace(terminal, std::map<std::string, bool>{{quality_checks::WRITE_ANYWAY_QUESTION,
                                                               line.write_on_critical}},
                       std::vector<std::string>{RETRY_CHOICE_STOP});
  // The signal that stopped the run; 0 for a Ctrl-C typed at a prompt, which
  // comes as a key.
  std::atomic<int> stop_signal{0};
  watch_interrupts(interrupt, stop_signal, saved_terminal);

  // What every mode shares of the run: the console, the stop that the
  // interrupt requests, real pauses and the folder workbooks go to. Like the
  // service environment, it outlives the guarded run: laboratory requests
  // still running at the end hold on to both until the process leaves.
  RunContext run(unattended ? static_cast<console::Console&>(*unattended) : terminal, working_directory(),
                 interrupt.get_token());
  // The service layer's own share of the run: its settings, tokens, clients
  // and locks.
  std::optional<ServiceEnvironment> services;
  quality_checks::CheckContext checks(run);
  const excel_export::ExportContext export_context(run);
  if (line.debug) quality_checks::enable_debug_mode(checks);
  for (const auto& argument : line.unknown)
    run.console().print(unknown_argument_warning(argument), console::Style::Warning);
  if (line.on_critical_given && !line.no_input)
    run.console().print("⚠ --on-critical is ignored without --no-input: the operator answers the question",
                        console::Style::Warning);

  const Mode mode = chosen_mode(line.args);
  RunReport report;
  report.mode = mode_name(mode);
  report.started_at = utc_timestamp_now();
  report.pid = static_cast<long>(::getpid());
  if (line.no_input) record_run_start(run, report, RUN_SUMMARY_FILE_NAME);
  ExitStatus status = ExitStatus::Done;
  {
    // The moment the operator stops the run, by a signal or at a prompt, goes
    // to the log.
    std::stop_callback log_interrupt(run.interrupt(), [&stop_signal] {
      log::warning(fmt::format("Interrupted by {}: the run stops where it stands", stop_signal_name(stop_signal)));
    });
    status = run_guarded(
        run,
        [&] {
          // Unattended, a gateway's hiccup at the login must not end a daily run.
          services.emplace(read_checked_settings(run, line, mode), nullptr,
                           line.no_input ? LoginRetry::OnPassingFault : LoginRetry::Never);
          choose_mode(line.args, make_run_modes(run, checks, export_context, *services, subtasks_thread_pool, report));
        });
  }
  if (status == ExitStatus::Interrupted) {
    report.interrupted = true;
    report.stop_signal = stop_signal;
  } else if (status != ExitStatus::Done) {
    report.error = true;
  }

  subtasks_thread_pool.shutdown(false, true);
  // Nothing runs any more: from here an interrupt ends the program at once.
  interrupt.request_stop();
  // Scripts and pipes see the console exactly as without the summary; an
  // operator who interrupted has the one line that says so.
  if (line.no_input || (run.console().is_terminal() && !report.interrupted))
    report_run(run, report, LOG_FILE_NAME,
               line.no_input ? std::optional<std::filesystem::path>(RUN_SUMMARY_FILE_NAME) : std::nullopt);
  if (!line.no_input) closing_prompt(run);
  std::cout.flush();
  // The laboratory pool may still hold running requests: leave without
  // waiting for them, as the closing prompt has been answered.
  std::_Exit(report.exit_status());
}

}  // namespace ov
