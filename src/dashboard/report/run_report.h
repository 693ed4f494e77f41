// What one run of the program did, gathered as it goes: the time of each
// phase, what was collected, the checks' verdict, the files written and the
// workbooks made. It gives the exit status that tells a scheduler how the run
// went, and the summary shown at the end of unattended and terminal runs.
//
// Made once at start-up and passed to the modes; it holds nothing secret.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/exit_status.h"
#include "platform/json/value.h"
#include "dashboard/report/data_gaps.h"

namespace ov {

inline constexpr const char* RUN_SUMMARY_FILE_NAME = "ov_dashboard_run.json";

struct RunReport {
  enum class Checks { NotRun, Passed, Critical };
  // How the export went as a whole; what became of each workbook is in the
  // lists below.
  enum class Export {
    NotRun,  // no export ran: another mode, not enabled, nothing to export, or declined
    Ran,     // the workbooks were produced
    Failed,  // the export could not load its data files, or failed as a whole
  };
  // A target of a saved workbook that kept its template content.
  struct UnfilledTarget {
    std::string workbook;  // output file name
    std::string target;
    std::string reason;
  };
  struct Phase {
    std::string name;
    double seconds = 0;
  };

  std::string mode;  // "collection", "check-only" or "excel-only"
  std::vector<Phase> phases;
  std::optional<std::int64_t> centres;
  std::optional<std::int64_t> patients;
  Checks checks = Checks::NotRun;
  bool declined = false;               // the operator (or --on-critical) chose not to go on
  bool error = false;                  // a guard caught an error
  bool interrupted = false;            // Ctrl-C or a scheduler's signal stopped the run
  int stop_signal = 0;                 // the signal that stopped it; 0 reads as SIGINT (Ctrl-C)
  Export export_result = Export::NotRun;
  DataGapCounts data_gaps;     // patients collected without some of their data
  std::vector<std::string> files_written;  // absolute paths
  std::vector<std::string> workbooks_created;  // absolute paths
  std::vector<std::string> workbooks_failed;   // output file names (or workbook ids)
  std::vector<UnfilledTarget> targets_not_filled;  // in workbooks saved all the same
  // Why the non-regression check did not run ("no earlier file '…'"); empty
  // when it ran or no check ran at all.
  std::string non_regression_skipped;
  // The skip hides a fault a daily job must notice: a file named on the
  // command line is missing, or the earlier file cannot be read. Status 2.
  bool non_regression_skip_is_fault = false;
  // When the run started (UTC, ISO 8601) and the process that runs it, for
  // the record written at start.
  std::string started_at;
  long pid = 0;

  void add_file_written(const std::filesystem::path& path);
  // The workbooks that hold at least one target not filled.
  int workbooks_with_targets_not_filled() const;
  // The process's exit status: ExitStatus::Error when an error stopped
  // the run; Critical for critical quality issues, writing declined, or
  // data written with known gaps (patients without data that a service
  // failed to give); OutputFailed when a workbook failed or was saved with a
  // target not filled, or the export could not load its data files. A run
  // ended by a signal exits with 128 plus the signal: 130 for Ctrl-C
  // (SIGINT), 143 for SIGTERM, 129 for SIGHUP.
  int exit_status() const;
  // "passed" (with ", non-regression skipped" and ", data incomplete" as
  // they apply), "critical issues", "not run".
  std::string verdict() const;
  // What ended the run: "finished", "error", "SIGINT (Ctrl-C)", "SIGTERM", ...
  std::string ended_by() const;
};

// "SIGINT (Ctrl-C)" (also for 0: a Ctrl-C typed at a prompt), "SIGTERM",
// "SIGHUP", or "signal N".
std::string stop_signal_name(int signal);

// The time now, UTC, as "2026-12-15T08:30:01Z".
std::string utc_timestamp_now();

// Adds the time from its construction to its end as one phase of the run,
// also when the phase ends with an error.
class PhaseTimer {
 public:
  PhaseTimer(RunReport& report, std::string name);
  ~PhaseTimer();
  PhaseTimer(const PhaseTimer&) = delete;
  PhaseTimer& operator=(const PhaseTimer&) = delete;

 private:
  RunReport& report_;
  std::string name_;
  std::chrono::steady_clock::time_point start_;
};

// The number of lines at WARNING, ERROR or CRITICAL in a log text (trace
// lines that follow an entry are not counted).
int count_warning_lines(const std::string& log_text);

// WARNING+ log entries that share one message pattern: the level and the
// message with its numbers ("#"), identifiers ("<id>", words mixing letters
// and digits) and quoted values ('...') masked.
struct LogGroup {
  std::string pattern;
  int count = 0;
};
// What the summary tells of the log: the WARNING+ entries, and their most
// frequent patterns (at most MAX_LOG_GROUPS, most frequent first, ties in
// order of first appearance).
struct LogDigest {
  int warning_lines = 0;
  std::vector<LogGroup> groups;
};
inline constexpr std::size_t MAX_LOG_GROUPS = 5;
LogDigest digest_log(const std::string& log_text);
// The pattern of one message (exposed for tests).
std::string message_pattern(const std::string& message);

// The summary for the operator, one line each.
std::vector<std::string> summary_lines(const RunReport& report, const LogDigest& log);
// The same for monitoring tools.
Json summary_json(const RunReport& report, const LogDigest& log);
// The record written when a run starts, so that a run that never reaches its
// summary (a crash, SIGKILL) leaves "in progress" rather than an earlier
// run's success.
Json start_record_json(const RunReport& report);

}  // namespace ov
