// run_program: start-up in the order the modules expect it, the mode, and
// the closing steps that every way out goes through.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <pthread.h>
#include <thread>

#include "constants/constants.h"
#include "constants/settings.h"
#include "dashboard/entry_point.h"
#include "dashboard/run_modes.h"
#include "platform/concurrency/thread_pool.h"
#include "platform/console/terminal_console.h"
#include "platform/log/log.h"
#include "quality_checks/quality_checks.h"

namespace ov {
namespace {

// Ctrl-C: the signal is blocked in every thread and taken by one watcher,
// which runs the closing steps (the laboratory pool is dropped without
// waiting, then the closing prompt) and ends the process. The guard's two
// messages are not shown for an interrupt.
void block_interrupts() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void watch_interrupts(console::Console& console, ThreadPool& lab_pool) {
  std::thread([&console, &lab_pool] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    int sig = 0;
    if (sigwait(&set, &sig) != 0) return;
    lab_pool.shutdown(false, true);
    if (sig == SIGINT) closing_prompt(console);
    std::cout.flush();
    std::_Exit(128 + sig);
  }).detach();
}

}  // namespace

int run_program(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  block_interrupts();  // before any thread exists, so every thread inherits it

  log::open(LOG_FILE_NAME);
  ThreadPool subtasks_thread_pool(SUBTASKS_POOL_THREADS);
  console::TerminalConsole console;
  watch_interrupts(console, subtasks_thread_pool);

  prepare_modules(console);
  if (consume_debug_flag(args)) quality_checks::enable_debug_mode();

  int code = run_guarded(console, [&] {
    load_settings();
    choose_mode(args, make_run_modes(console, subtasks_thread_pool));
  });

  subtasks_thread_pool.shutdown(false, true);
  closing_prompt(console);
  std::cout.flush();
  // The laboratory pool may still hold running requests: leave without
  // waiting for them, as the closing prompt has been answered.
  std::_Exit(code);
}

}  // namespace ov
