#include "dashboard/service/service_environment.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/concurrency/interruption.h"

namespace ov {
namespace {

console::Console* the_console = nullptr;
PauseFunction pause_function;
std::mutex _user_interaction_lock;

}  // namespace

void set_service_console(console::Console& console) { the_console = &console; }

console::Console& service_console() {
  if (!the_console) throw std::logic_error("service console used before set_service_console()");
  return *the_console;
}

void set_pause_function(PauseFunction pause) { pause_function = std::move(pause); }

void pause_for(double seconds) {
  if (pause_function) {
    pause_function(seconds);
    return;
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

void pause_for(double seconds, const std::stop_token& stop) {
  if (pause_function) {
    pause_function(seconds);
    throw_if_interrupted(stop);
    return;
  }
  sleep_or_interrupt(seconds, stop);
}

std::mutex& user_interaction_lock() { return _user_interaction_lock; }

}  // namespace ov
