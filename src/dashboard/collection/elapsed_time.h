// The closing "Elapsed time : ..." line of a collection run.
#pragma once

#include <chrono>
#include <string>

namespace ov {

// "H:MM:SS.ffffff" (no fraction when it is exactly zero), with "N day, " or
// "N days, " in front from 24 hours on.
std::string format_elapsed_time(std::chrono::microseconds elapsed);

// "Elapsed time : " and the time since `start`.
std::string elapsed_time_line(std::chrono::steady_clock::time_point start);

}  // namespace ov
