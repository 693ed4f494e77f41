// What one quality check concluded, and what a run of both checks did.
#pragma once

namespace ov::quality_checks {

enum class CheckVerdict {
  Passed,    // no line was CRITICAL (WARNING lines may have been shown)
  Critical,  // a line was CRITICAL, or the check could not be made as it must
};

// The verdict of two checks taken together: critical when either is.
constexpr CheckVerdict worse(CheckVerdict a, CheckVerdict b) {
  return a == CheckVerdict::Critical ? a : b;
}

}  // namespace ov::quality_checks
