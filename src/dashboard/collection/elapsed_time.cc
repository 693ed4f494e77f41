#include "dashboard/collection/elapsed_time.h"

#include <fmt/format.h>

namespace ov {

std::string format_elapsed_time(std::chrono::microseconds elapsed) {
  long long total = std::max<long long>(0, elapsed.count());
  long long micros = total % 1'000'000;
  long long seconds = total / 1'000'000;
  long long days = seconds / 86'400;
  seconds %= 86'400;
  std::string text = fmt::format("{}:{:02d}:{:02d}", seconds / 3600, seconds / 60 % 60, seconds % 60);
  if (micros != 0) text += fmt::format(".{:06d}", micros);
  if (days > 0) text = fmt::format("{} {}, ", days, days == 1 ? "day" : "days") + text;
  return text;
}

std::string elapsed_time_line(std::chrono::steady_clock::time_point start) {
  auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  return "Elapsed time : " + format_elapsed_time(elapsed);
}

}  // namespace ov
