#include "platform/concurrency/interruption.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ov {

void throw_if_interrupted(const std::stop_token& stop) {
  if (stop.stop_requested()) throw Interrupted{};
}

void sleep_or_interrupt(double seconds, const std::stop_token& stop) {
  std::mutex lock;
  std::condition_variable_any wake;
  std::unique_lock g(lock);
  wake.wait_for(g, stop, std::chrono::duration<double>(seconds), [] { return false; });
  throw_if_interrupted(stop);
}

}  // namespace ov
