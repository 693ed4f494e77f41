// The status of one check line (OK, WARNING, CRITICAL with its colour and
// symbol), the grading of a count against two thresholds, and the printing
// of check lines and bloc headers shared by both checks.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/console/console.h"

namespace ov::quality_checks {

enum class Level { Ok, Warning, Critical };

struct CheckStatus {
  Level level = Level::Ok;
  console::Style colour = console::Style::Green;
  // The same colour in bold (bloc headers); the console knows bold only in red.
  console::Style bold_colour = console::Style::Green;
  const char* symbol = "✓";
};

CheckStatus ok_status();
CheckStatus warning_status();
CheckStatus critical_status();

// CRITICAL when a critical threshold is given and the count is greater than
// it, else WARNING when a warning threshold is given and the count is
// greater than it, else OK.
CheckStatus grade_count(double count, std::optional<double> warning_threshold, std::optional<double> critical_threshold);

// The worst of the statuses (OK for none).
CheckStatus combined_status(const std::vector<CheckStatus>& statuses);

// "{indent}{symbol} {message}", two spaces per indent level, the symbol in
// the default style and the message in the status colour.
void print_check_line(console::Console& out, const std::string& message, const CheckStatus& status, int indent_level);

// "{symbol} {title}", the title in bold in the status colour.
void print_block_header(console::Console& out, const std::string& title, const CheckStatus& status);

}  // namespace ov::quality_checks
