// Cooperative interruption. The operator's Ctrl-C becomes a stop request on
// the std::stop_source that the run holds; work that may last (waits on
// pools, pauses between attempts, network transfers, loops over items) takes
// the matching std::stop_token and ends by raising Interrupted.
//
// Interrupted is deliberately not a std::exception: it is no error, and the
// handlers that report and absorb errors (a failed patient, a failed
// workbook, the writing guard) must let it through to the top of the run.
#pragma once

#include <stop_token>
#include <string>

namespace ov {

struct Interrupted {
  // What the operator interrupted, in words for the closing line; filled by
  // the phase that knows it (empty until then).
  std::string what;
};

// Raises Interrupted when a stop was requested.
void throw_if_interrupted(const std::stop_token& stop);

// Sleeps `seconds`, cut short by a stop request, which raises Interrupted.
void sleep_or_interrupt(double seconds, const std::stop_token& stop);

// Runs `work`; an Interrupted that leaves it without a description gets
// `what`. Lets each phase say what was interrupted without catching more.
template <class Work>
decltype(auto) describing_interruption(const char* what, Work&& work) {
  try {
    return work();
  } catch (Interrupted& interrupted) {
    if (interrupted.what.empty()) interrupted.what = what;
    throw;
  }
}

}  // namespace ov
