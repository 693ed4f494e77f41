#include "quality_checks/quality_checks.h"

#include <filesystem>

#include <fmt/format.h>

#include "constants/constants.h"
#include "platform/concurrency/interruption.h"
#include "quality_checks/coherence_check.h"
#include "quality_checks/non_regression_check.h"
#include "quality_checks/regression_rules.h"
#include "quality_checks/old_filename.h"

namespace ov::quality_checks {
namespace {

using console::Style;

std::string separator() {
  std::string line;
  for (int i = 0; i < 50; ++i) line += "═";
  return line;
}

// A file name is read from disk, a list is used as it is; anything else
// (or a file that cannot be read or holds no list) prints `error` and gives
// nothing.
std::optional<Json> obtain_list(console::Console& out, const Json& source, const std::string& load_error,
                                const std::string& kind_error) {
  if (source.is_string()) {
    const auto name = source.get<std::string>();
    auto loaded = load_json_file(out, name);
    if (!loaded || !loaded->is_array()) {
      out.print(fmt::format(fmt::runtime(load_error), name), Style::Critical);
      return std::nullopt;
    }
    return loaded;
  }
  if (source.is_array()) return std::nullopt;  // the caller uses `source` itself
  out.print(kind_error, Style::Critical);
  return std::nullopt;
}

// Neither check ran: both verdicts are critical.
CheckResult not_checked(const std::string& why) { return {CheckVerdict::Critical, CheckVerdict::Critical, why, false}; }

// Both checks on the current records, once they are in hand; ends with the
// closing separator.
CheckResult check_records(CheckContext& context, const CompactJsonList& current, const Json& organizations_list,
                          const std::string& old_inclusions_filename, bool skip_coherence) {
  auto& out = context.run.console();
  CheckResult result;
  if (!skip_coherence) {
    auto loaded_organizations = obtain_list(out, organizations_list, "Error: Could not load organizations from '{}'",
                                            "Error: organizations_list must be either a filename (str) or a list of organizations");
    if (!loaded_organizations && !organizations_list.is_array()) return not_checked("organizations could not be loaded");
    const Json& organizations = loaded_organizations ? *loaded_organizations : organizations_list;
    result.coherence = coherence_check(out, current, organizations);
  }
  const auto regression = non_regression_check(context, current, old_inclusions_filename);
  result.regression = regression.verdict;
  result.regression_skipped = regression.skipped;
  result.regression_skip_is_fault = regression.earlier_file == EarlierFile::Unreadable;
  out.print(separator(), Style::Banner);
  out.print("");
  return result;
}

void print_verdict(console::Console& out, CheckVerdict verdict) {
  if (verdict == CheckVerdict::Critical)
    out.print("✗ CRITICAL issues detected!", Style::Critical);
  else
    out.print("✓ All checks passed successfully!", Style::BoldGreen);
}

}  // namespace

void enable_debug_mode(CheckContext& context) {
  context.debug_mode = true;
  context.run.console().print("DEBUG MODE enabled - detailed changes will be displayed", Style::Dim);
}

CheckResult run_quality_checks(CheckContext& context, const Json& current_inclusions, const Json& organizations_list,
                               const std::string& old_inclusions_filename, bool skip_coherence) {
  if (context.regression_check_config.empty()) load_regression_check_config(context);
  auto& out = context.run.console();
  out.print(separator(), Style::Banner);
  if (current_inclusions.is_array())
    return check_records(context, CompactJsonList::from_array(current_inclusions), organizations_list,
                         old_inclusions_filename, skip_coherence);
  if (!current_inclusions.is_string()) {
    out.print("Error: current_inclusions must be either a filename (str) or a list of inclusions", Style::Critical);
    return not_checked("current inclusions could not be loaded");
  }
  // Records read from a file stay compact: the checks read them in place.
  const auto name = current_inclusions.get<std::string>();
  auto loaded = load_json_list_file(out, name);
  if (!loaded || !loaded->is_list) {
    out.print(fmt::format("Error: Could not load current inclusions from '{}'", name), Style::Critical);
    return not_checked("current inclusions could not be loaded");
  }
  return check_records(context, loaded->list, organizations_list, old_inclusions_filename, skip_coherence);
}

CheckResult run_quality_checks(CheckContext& context, const CompactJsonList& current_inclusions,
                               const Json& organizations_list, const std::string& old_inclusions_filename,
                               bool skip_coherence) {
  if (context.regression_check_config.empty()) load_regression_check_config(context);
  context.run.console().print(separator(), Style::Banner);
  return check_records(context, current_inclusions, organizations_list, old_inclusions_filename, skip_coherence);
}

QualityPhaseOutcome run_collection_quality_phase(CheckContext& context, const CompactJsonList& sorted_inclusions,
                                                 const Json& sorted_organizations) {
  const auto result = run_quality_checks(context, sorted_inclusions, sorted_organizations, INCLUSIONS_FILE_NAME);
  auto& out = context.run.console();
  if (result.verdict() == CheckVerdict::Critical) {
    out.print("");
    out.print("⚠ CRITICAL issues detected in quality checks!", Style::Critical);
    auto answer = out.ask_yes_no(WRITE_ANYWAY_QUESTION, true);
    if (!answer || !*answer) {
      out.print("✗ Output writing cancelled by user. Files were not modified.", Style::Yellow);
      out.print("  You can re-run the script to try again.", Style::Yellow);
      return {result, false};
    }
  }
  // An interrupt while the checks ran or the question waited: the previous
  // files and their backups stay exactly as they are.
  throw_if_interrupted(context.run.stop());
  backup_output_files();
  return {result, true};
}

void record_check_result(RunReport& report, const CheckResult& result) {
  report.checks = result.verdict() == CheckVerdict::Critical ? RunReport::Checks::Critical : RunReport::Checks::Passed;
  report.non_regression_skipped = result.regression_skipped;
  report.non_regression_skip_is_fault = result.regression_skip_is_fault;
}

CheckResult run_check_only_mode(CheckContext& context, const std::vector<std::string>& sys_argv) {
  auto& out = context.run.console();
  out.print("");
  if (sys_argv.size() >= 4) {
    const auto& current = sys_argv[2];
    const auto& old = sys_argv[3];
    out.print("═══ CHECK ONLY COMPARE MODE ═══", Style::Banner);
    out.print("Comparing two specific files without coherence check:");
    out.print("");
    out.print_spans({{"  Current: ", Style::Plain}, {current, Style::Bold}});
    out.print_spans({{"  Old:     ", Style::Plain}, {old, Style::Bold}});
    out.print("");
    out.print("");
    load_regression_check_config(context);
    out.print("");
    auto result = run_quality_checks(context, Json(current), Json(), old, true);
    print_verdict(out, result.regression);
    // The operator named the old file: without it nothing was compared,
    // which a daily job must notice.
    std::error_code ec;
    if (!result.regression_skipped.empty() && !std::filesystem::exists(old, ec)) result.regression_skip_is_fault = true;
    return result;
  }
  out.print("═══ CHECK ONLY MODE ═══", Style::Banner);
  out.print("Running quality checks on existing data files without collecting new data.");
  out.print("");
  out.print("");
  load_regression_check_config(context);
  out.print("");
  const auto result = run_quality_checks(context, Json(INCLUSIONS_FILE_NAME), Json(ORGANIZATIONS_FILE_NAME),
                                         get_old_filename(INCLUSIONS_FILE_NAME));
  print_verdict(out, result.verdict());
  return result;
}

}  // namespace ov::quality_checks
