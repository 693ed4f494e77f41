// The quality checks as the rest of the program uses them: the debug switch
// at start-up, the quality-check phase of the collection run (both checks,
// the operator's go-ahead, the backup of the previous outputs), and the
// check-only modes that rerun the checks on files already on disk.
//
// Everything here runs on the driver thread, with the run's CheckContext
// (console, debug switch, regression rules) passed in.
#pragma once


#include <optional>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/json/compact_json_list.h"
#include "platform/json/value.h"
#include "quality_checks/check_context.h"
#include "quality_checks/check_verdict.h"
#include "dashboard/report/run_report.h"

namespace ov::quality_checks {

// The pair of verdicts of one run of the checks.
struct CheckResult {
  CheckVerdict coherence = CheckVerdict::Passed;
  CheckVerdict regression = CheckVerdict::Passed;
  // Why the non-regression check did not run; empty when it ran.
  std::string regression_skipped;
  // The skip hides a fault rather than a first run: the earlier file is
  // there but cannot be read, or (compare mode) a file named on the command
  // line is missing.
  bool regression_skip_is_fault = false;

  CheckVerdict verdict() const { return worse(coherence, regression); }
};

// Puts the verdict, and what was not compared, into the run's report.
void record_check_result(RunReport& report, const CheckResult& result);

// Start-up, on "--debug": the normal regression rules then list every change
// they counted. Prints a dim confirmation.
void enable_debug_mode(CheckContext& context);

// The parsed content of a JSON file; nothing when the file is missing, and
// nothing after a logged and printed warning when it cannot be read or
// parsed (a byte-order mark counts as unreadable) or its list holds anything
// but records (objects). An empty list is given, after a warning line.
std::optional<Json> load_json_file(console::Console& out, const std::string& filename);
// The same for a file read only to be compared: a top-level list is kept
// compact (see CompactJsonList), same messages.
std::optional<JsonListFile> load_json_list_file(console::Console& out, const std::string& filename);

// Copies each existing output file ("orvanel_inclusions.json",
// "orvanel_organizations.json") to its "_old" name, replacing the earlier
// backup and keeping the timestamps. A failed copy is logged, never raised.
void backup_output_files();

// Runs the checks. `current_inclusions` and `organizations_list` are each a
// file name (a JSON text) or an in-memory list (a JSON array); the
// organizations are not used when `skip_coherence` is true (pass null).
// Loads the regression rules first when none are loaded; the loader's
// RegressionConfigError (and the workbook reader's errors) reach the caller.
CheckResult run_quality_checks(CheckContext& context, const Json& current_inclusions, const Json& organizations_list,
                               const std::string& old_inclusions_filename, bool skip_coherence = false);
// The same with the current records in memory, kept compact.
CheckResult run_quality_checks(CheckContext& context, const CompactJsonList& current_inclusions,
                               const Json& organizations_list, const std::string& old_inclusions_filename,
                               bool skip_coherence = false);

// The question asked when either check is critical (default Yes).
inline constexpr const char* WRITE_ANYWAY_QUESTION = "Do you want to write the results anyway?";

// The quality-check phase of the collection run, between the sort of the
// inclusion records and the write of the two files: runs both checks against
// the inclusions file still on disk, asks the operator whether to write
// anyway when either is critical, and backs up the previous outputs.
// `write` is true when the caller should write the files now; on false the
// operator declined: the cancellation lines are printed and the caller
// prints the empty line and the elapsed-time line and ends the run (nothing
// is backed up or written). Errors of the rule loader reach the caller; a
// stop of the run raises Interrupted before anything is backed up.
struct QualityPhaseOutcome {
  CheckResult checks;
  bool write = true;
};
QualityPhaseOutcome run_collection_quality_phase(CheckContext& context, const CompactJsonList& sorted_inclusions,
                                                 const Json& sorted_organizations);

// "--check-only": the argument list with the program name first and "--debug"
// already removed. With four arguments or more, compares the files at
// positions 2 (current) and 3 (old) without the coherence check; otherwise
// checks "orvanel_inclusions.json" and "orvanel_organizations.json" against
// "orvanel_inclusions_old.json". Prints everything itself and answers
// the verdicts (critical issues: `verdict()`). In the compare mode a
// missing old file is a fault, as the operator named it.
CheckResult run_check_only_mode(CheckContext& context, const std::vector<std::string>& sys_argv);

}  // namespace ov::quality_checks
