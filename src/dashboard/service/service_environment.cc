#include "dashboard/service/service_environment.h"

#include "platform/concurrency/interruption.h"

namespace ov {

void ServiceEnvironment::pause_for(double seconds, const std::stop_token& stop) const {
  if (pause_) {
    pause_(seconds);
    throw_if_interrupted(stop);
    return;
  }
  sleep_or_interrupt(seconds, stop);
}

}  // namespace ov
