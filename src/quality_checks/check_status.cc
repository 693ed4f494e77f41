#include "quality_checks/check_status.h"

namespace ov::quality_checks {

using console::Style;

CheckStatus ok_status() { return {Level::Ok, Style::Green, Style::BoldGreen, "✓"}; }
CheckStatus warning_status() { return {Level::Warning, Style::Yellow, Style::BoldYellow, "⚠"}; }
CheckStatus critical_status() { return {Level::Critical, Style::Red, Style::Critical, "✗"}; }

CheckStatus grade_count(double count, std::optional<double> warning_threshold, std::optional<double> critical_threshold) {
  if (critical_threshold && count > *critical_threshold) return critical_status();
  if (warning_threshold && count > *warning_threshold) return warning_status();
  return ok_status();
}

CheckStatus combined_status(const std::vector<CheckStatus>& statuses) {
  CheckStatus worst = ok_status();
  for (const auto& s : statuses)
    if (s.level > worst.level) worst = s;
  return worst;
}

void print_check_line(console::Console& out, const std::string& message, const CheckStatus& status, int indent_level) {
  std::string lead(static_cast<std::size_t>(2 * indent_level), ' ');
  out.print_spans({{lead + status.symbol + " ", Style::Plain}, {message, status.colour}});
}

void print_block_header(console::Console& out, const std::string& title, const CheckStatus& status) {
  out.print_spans({{std::string(status.symbol) + " ", Style::Plain}, {title, status.bold_colour}});
}

}  // namespace ov::quality_checks
