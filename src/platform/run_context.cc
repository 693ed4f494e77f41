#include "platform/run_context.h"

#include <chrono>
#include <thread>

#include "platform/concurrency/interruption.h"

namespace ov {

RunContext::RunContext(console::Console& console, std::filesystem::path output_folder, std::stop_token interrupt,
                       PauseFunction pause)
    : console_(console),
      output_folder_(std::move(output_folder)),
      interrupt_(std::move(interrupt)),
      run_stop_(interrupt_),
      stop_token_(run_stop_.token()),
      pause_(std::move(pause)) {}

void RunContext::pause(double seconds) const {
  if (pause_) {
    pause_(seconds);
    throw_if_interrupted(stop_token_);
    return;
  }
  sleep_or_interrupt(seconds, stop_token_);
}

void RunContext::pause_through_stop(double seconds) const {
  if (pause_) {
    pause_(seconds);
    return;
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace ov
