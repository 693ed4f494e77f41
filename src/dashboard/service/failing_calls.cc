#include "dashboard/service/failing_calls.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/console/bar_board.h"

namespace ov {

std::string service_of_operation(const std::string& func_name) {
  return func_name == "get_request_by_tube_id" ? "Laboratory service" : "Clinical-research service";
}

FailingCalls::FailingCalls(console::Console& console) : console_(console) {}

FailingCalls::~FailingCalls() {
  // The board must not ask a gone object for its line.
  if (auto* board = console_.bar_board()) board->set_status_line(nullptr);
}

FailingCalls::Wait::Wait(FailingCalls& calls, std::string func_name, double seconds) : calls_(calls) {
  auto due = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  bool first = false;
  {
    std::lock_guard g(calls_.lock_);
    first = calls_.waiting_.empty();
    entry_ = calls_.waiting_.emplace(calls_.waiting_.end(), std::move(func_name), due);
  }
  if (first) calls_.show();
}

FailingCalls::Wait::~Wait() {
  bool last = false;
  {
    std::lock_guard g(calls_.lock_);
    calls_.waiting_.erase(entry_);
    last = calls_.waiting_.empty();
  }
  if (last) calls_.show();
}

// Called without the list's lock: the board asks for the line under its own
// lock, which it takes before that one. Serialised, and judged on the list
// as it is now, so that a call that starts waiting while the last one
// leaves is not hidden.
void FailingCalls::show() {
  auto* board = console_.bar_board();
  if (!board) return;
  std::lock_guard serial(show_lock_);
  bool any_waiting = false;
  {
    std::lock_guard g(lock_);
    any_waiting = !waiting_.empty();
  }
  if (any_waiting) {
    board->set_status_line([this] { return status_text(Clock::now()); });
  } else {
    board->set_status_line(nullptr);
  }
}

std::string FailingCalls::status_text(Clock::time_point now) const {
  std::lock_guard g(lock_);
  if (waiting_.empty()) return "";
  std::set<std::string> services, operations;
  Clock::time_point next = Clock::time_point::max();
  for (const auto& [func_name, due] : waiting_) {
    services.insert(service_of_operation(func_name));
    operations.insert(func_name);
    next = std::min(next, due);
  }
  double seconds = std::max(0.0, std::chrono::duration<double>(next - now).count());
  std::size_t count = waiting_.size();
  // The operation names last: on a narrow terminal they are what is cut.
  return fmt::format("⚠ {} failing: {} call{} waiting, next attempt in {}s ({})", fmt::join(services, ", "), count,
                     count == 1 ? "" : "s", static_cast<long>(std::ceil(seconds)), fmt::join(operations, ", "));
}

}  // namespace ov
