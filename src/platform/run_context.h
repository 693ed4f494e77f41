// What every part of one run shares: the console it speaks on, its stop
// and the operator's interrupt within it, the way it pauses and the folder
// its output goes to. The program makes one when it starts and passes it by
// reference to each mode and to the steps around them (the set-up checks,
// the guard, the summary, the closing prompt); the checks, the export and
// the collection refer to it rather than keep copies of its parts. Tests
// make their own, with a recording console and a pause that does not sleep.
#pragma once

#include <filesystem>
#include <functional>
#include <stop_token>

#include "platform/concurrency/run_stop.h"
#include "platform/console/console.h"

namespace ov {

// Blocks the calling thread for that many seconds.
using PauseFunction = std::function<void(double seconds)>;

class RunContext {
 public:
  // The run stops when `interrupt` is requested (the operator's Ctrl-C) or
  // when an error ends it for everyone (stop_because). Without `pause`, the
  // calling thread sleeps.
  RunContext(console::Console& console, std::filesystem::path output_folder, std::stop_token interrupt = {},
             PauseFunction pause = nullptr);
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  // Not owned: it outlives the run.
  console::Console& console() const { return console_; }
  // Where output workbooks are written.
  const std::filesystem::path& output_folder() const { return output_folder_; }

  // Requested once the run is to stop, whichever way; work that may last
  // ends by raising Interrupted.
  const std::stop_token& stop() const { return stop_token_; }
  // Requested by the operator's interrupt alone, never by stop_because: what
  // tells a run the operator stopped from one an error ended.
  const std::stop_token& interrupt() const { return interrupt_; }
  // Stops the run because of `error` (the operator's answer "stop" to one
  // failing call): every other call, pause and pool ends as for an
  // interrupt, and the run is left with `error` (run_stop(), raising_stop_cause).
  void stop_because(std::exception_ptr error) { run_stop_.stop_because(std::move(error)); }
  const RunStop& run_stop() const { return run_stop_; }

  // Pauses the calling thread, cut short by the run's stop, which raises
  // Interrupted.
  void pause(double seconds) const;
  // Pauses the calling thread the whole time, whatever the stop: for a step
  // that must end as it began (a save being tried again).
  void pause_through_stop(double seconds) const;

 private:
  console::Console& console_;
  const std::filesystem::path output_folder_;
  const std::stop_token interrupt_;
  RunStop run_stop_;
  const std::stop_token stop_token_;
  const PauseFunction pause_;
};

}  // namespace ov
