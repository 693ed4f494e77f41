#include "dashboard/report/run_report.h"

#include <algorithm>
#include <thread>
#include <csignal>

#include <gtest/gtest.h>

namespace {

using ov::RunReport;

TEST(RunReport, ExitStatusTellsHowTheRunWent) {
  struct Case { const char* label; void (*change)(RunReport&); int status; };
  const Case cases[] = {
      {"done", [](RunReport&) {}, ov::exit_code(ov::ExitStatus::Done)},
      {"checks passed", [](RunReport& r) { r.checks = RunReport::Checks::Passed; }, 0},
      {"error", [](RunReport& r) { r.error = true; r.checks = RunReport::Checks::Critical; }, 1},
      {"critical", [](RunReport& r) { r.checks = RunReport::Checks::Critical; }, 2},
      {"declined", [](RunReport& r) { r.declined = true; }, 2},
      {"critical and a workbook failed",
       [](RunReport& r) { r.checks = RunReport::Checks::Critical; r.workbooks_failed = {"A.xlsx"}; }, 2},
      {"workbook failed", [](RunReport& r) { r.workbooks_failed = {"A.xlsx"}; }, 3},
      {"export failed", [](RunReport& r) { r.export_result = RunReport::Export::Failed; }, 3},
      {"export ran", [](RunReport& r) { r.export_result = RunReport::Export::Ran; }, 0},
      {"a workbook made with a target not filled",
       [](RunReport& r) {
         r.checks = RunReport::Checks::Passed;
         r.workbooks_created = {"/w/A.xlsx"};
         r.targets_not_filled = {{"A.xlsx", "T", "no table or named range of that name"}};
       },
       3},
      {"critical and a target not filled",
       [](RunReport& r) { r.checks = RunReport::Checks::Critical; r.targets_not_filled = {{"A.xlsx", "T", "why"}}; }, 2},
      {"interrupted at the question after critical checks",
       [](RunReport& r) { r.interrupted = true; r.checks = RunReport::Checks::Critical; }, ov::exit_code(ov::ExitStatus::Interrupted)},
      {"SIGTERM wins over an error", [](RunReport& r) { r.interrupted = true; r.stop_signal = SIGTERM; r.error = true; }, 143},
      {"SIGHUP", [](RunReport& r) { r.interrupted = true; r.stop_signal = SIGHUP; }, 129},
      {"first run: no earlier file, passed",
       [](RunReport& r) { r.checks = RunReport::Checks::Passed; r.non_regression_skipped = "no earlier file"; }, 0},
      {"earlier file unreadable",
       [](RunReport& r) {
         r.checks = RunReport::Checks::Passed;
         r.non_regression_skipped = "earlier file cannot be read";
         r.non_regression_skip_is_fault = true;
         r.workbooks_failed = {"A.xlsx"};
       },
       2},
  };
  for (const auto& c : cases) {
    RunReport report;
    c.change(report);
    EXPECT_EQ(report.exit_status(), c.status) << c.label;
  }
}

TEST(RunReport, CountsLogEntriesAtWarningAndAboveButNotTheirTraces) {
  const std::string log =
      "2026-12-15 08:30:01,123 - WARNING - a\n"
      "2026-12-15 08:30:01,124 - ERROR - b\n"
      "2026-12-15 08:30:01,125 - CRITICAL - c - WARNING - \n"
      "Traceback (most recent error last):\n"
      "  x - WARNING - not an entry\n"
      "2026-12-15 08:30:01,126 - INFO - d\n"
      "2026-12-15 08:30:01,127 - WARNING - last without line break";
  EXPECT_EQ(ov::count_warning_lines(log), 4);
  EXPECT_EQ(ov::count_warning_lines(""), 0);
}

TEST(RunReport, SummaryNamesPhasesCountsVerdictFilesAndWorkbooks) {
  RunReport report;
  report.mode = "collection";
  report.phases = {{"login", 1.5}, {"collection", 12.25}};
  report.centres = 12;
  report.patients = 340;
  report.checks = RunReport::Checks::Passed;
  report.add_file_written("out/../orvanel_inclusions.json");
  report.workbooks_created = {"/w/A.xlsx"};
  report.workbooks_failed = {"B.xlsx"};

  ov::LogDigest log;
  log.warning_lines = 5;
  log.groups = {{"WARNING - No '...' data source found for patient <id>", 4}, {"ERROR - boom", 1}};
  auto json = ov::summary_json(report, log);
  EXPECT_EQ(json["mode"], "collection");
  EXPECT_EQ(json["exit_status"], 3);
  EXPECT_EQ(json["phases"][1]["name"], "collection");
  EXPECT_DOUBLE_EQ(json["phases"][1]["seconds"].get<double>(), 12.25);
  EXPECT_EQ(json["centres"], 12);
  EXPECT_EQ(json["patients"], 340);
  EXPECT_EQ(json["checks"], "passed");
  EXPECT_EQ(json["files_written"][0],
            (std::filesystem::current_path() / "orvanel_inclusions.json").lexically_normal().string());
  EXPECT_EQ(json["workbooks"]["created"][0], "/w/A.xlsx");
  EXPECT_EQ(json["workbooks"]["failed"][0], "B.xlsx");
  EXPECT_EQ(json["log_warnings"], 5);
  EXPECT_EQ(json["log_groups"][0]["count"], 4);
  EXPECT_EQ(json["log_groups"][1]["pattern"], "ERROR - boom");
  EXPECT_EQ(json["ended_by"], "finished");
  EXPECT_EQ(json["non_regression"], "checked");

  auto lines = ov::summary_lines(report, log);
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  for (const char* part : {"login 1.50s, collection 12.25s", "Centres         : 12", "Patients        : 340",
                           "Quality checks  : passed", "/w/A.xlsx", "Workbooks failed: B.xlsx",
                           "5 WARNING+ line(s) in dashboard.log",
                           "\n                      4  WARNING - No '...' data source found for patient <id>\n",
                           "Ended by        : finished", "Exit status     : 3"})
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;

  EXPECT_EQ(json["workbooks"]["with_targets_not_filled"], 0);
  EXPECT_NE(text.find("Not filled      : none"), std::string::npos) << text;

  RunReport check_only;
  check_only.mode = "check-only";
  auto bare = ov::summary_json(check_only, {});
  EXPECT_TRUE(bare["centres"].is_null());
  EXPECT_EQ(bare["checks"], "not run");
  EXPECT_TRUE(bare["non_regression"].is_null());
}

// Monitoring tools read "export_failed"; only an export that failed as a
// whole sets it and gets the summary's "Export" line.
TEST(RunReport, OnlyAFailedExportIsSaidAsFailed) {
  const std::pair<RunReport::Export, bool> cases[] = {
      {RunReport::Export::NotRun, false}, {RunReport::Export::Ran, false}, {RunReport::Export::Failed, true}};
  for (const auto& [result, failed] : cases) {
    RunReport report;
    report.export_result = result;
    EXPECT_EQ(ov::summary_json(report, {})["export_failed"], failed);
    const auto lines = ov::summary_lines(report, {});
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Export          : failed (see above)"), failed ? 1 : 0);
  }
}

// Workbooks saved with targets that kept their template content are
// counted, and each target is named with its reason.
TEST(RunReport, TargetsNotFilledAreCountedByWorkbookAndNamed) {
  RunReport report;
  report.workbooks_created = {"/w/A.xlsx", "/w/B.xlsx"};
  report.targets_not_filled = {{"A.xlsx", "T_Gone", "no table or named range of that name"},
                               {"A.xlsx", "Stamp", "no defined name of that name"},
                               {"B.xlsx", "T_Incl", "column mapping 'X' not found or empty"}};
  EXPECT_EQ(report.workbooks_with_targets_not_filled(), 2);
  auto json = ov::summary_json(report, {});
  EXPECT_EQ(json["exit_status"], 3);
  EXPECT_EQ(json["workbooks"]["with_targets_not_filled"], 2);
  ASSERT_EQ(json["workbooks"]["targets_not_filled"].size(), 3u);
  EXPECT_EQ(json["workbooks"]["targets_not_filled"][1],
            (ov::Json{{"workbook", "A.xlsx"}, {"target", "Stamp"}, {"reason", "no defined name of that name"}}));
  auto lines = ov::summary_lines(report, {});
  auto first = std::find(lines.begin(), lines.end(), "Not filled      : 2 workbook(s) with targets not filled");
  ASSERT_NE(first, lines.end());
  EXPECT_EQ(*(first + 1), "                  A.xlsx: target 'T_Gone' (no table or named range of that name)");
  EXPECT_EQ(*(first + 3), "                  B.xlsx: target 'T_Incl' (column mapping 'X' not found or empty)");
}

TEST(RunReport, SaysWhatEndedTheRunAndWhenItStarted) {
  RunReport report;
  report.mode = "collection";
  report.started_at = "2026-12-15T08:30:01Z";
  report.pid = 4242;
  auto start = ov::start_record_json(report);
  EXPECT_EQ(start["status"], "in progress");
  EXPECT_EQ(start["started_at"], "2026-12-15T08:30:01Z");
  EXPECT_EQ(start["pid"], 4242);
  EXPECT_FALSE(start.contains("exit_status")) << "a run in progress has no status to take for success";

  report.interrupted = true;
  report.stop_signal = SIGTERM;
  auto ended = ov::summary_json(report, {});
  EXPECT_EQ(ended["status"], "ended");
  EXPECT_EQ(ended["ended_by"], "SIGTERM");
  EXPECT_EQ(ended["exit_status"], 143);
  EXPECT_EQ(ended["started_at"], "2026-12-15T08:30:01Z");
  report.stop_signal = 0;
  EXPECT_EQ(report.ended_by(), "SIGINT (Ctrl-C)");
}

TEST(RunReport, SkippedNonRegressionIsNamedInTheVerdict) {
  RunReport report;
  report.checks = RunReport::Checks::Passed;
  report.non_regression_skipped = "no earlier file 'orvanel_inclusions_old.json'";
  EXPECT_EQ(report.verdict(), "passed, non-regression skipped");
  auto json = ov::summary_json(report, {});
  EXPECT_EQ(json["checks"], "passed, non-regression skipped");
  EXPECT_EQ(json["non_regression"], "skipped (no earlier file 'orvanel_inclusions_old.json')");
  std::string text;
  for (const auto& line : ov::summary_lines(report, {})) text += line + "\n";
  EXPECT_NE(text.find("Quality checks  : passed, non-regression skipped\n"
                      "                  non-regression: skipped (no earlier file 'orvanel_inclusions_old.json')\n"),
            std::string::npos)
      << text;
  report.checks = RunReport::Checks::Critical;
  EXPECT_EQ(report.verdict(), "critical issues");
}

TEST(RunReport, MessagePatternsMaskNumbersIdentifiersAndQuotedValues) {
  struct Case { const char* message; const char* pattern; };
  const Case cases[] = {
      {"No 'request' data source found for patient P-0012 (tube 884213)",
       "No '...' data source found for patient <id> (tube #)"},
      {"Retry 3/10 of get_request_by_tube_id after 1.5s", "Retry #/# of get_request_by_tube_id after #s"},
      {"Could not load JSON file \"a b.json\": parse error at line 4.", "Could not load JSON file \"...\": parse error at line #."},
      {"centre 3f2a9c1e-5b7d-4e0a-9c1e-0123456789ab skipped", "centre <id> skipped"},
      // Apostrophes inside words open no quoted value.
      {"Le script s'est arrêté à cause d'une erreur : 12", "Le script s'est arrêté à cause d'une erreur : #"},
      {"unclosed 'quote 12", "unclosed 'quote #"},
      // A labelled value in parentheses tells which one, like an identifier.
      {"No 'request' data source found for Patient 44e765c7329dcc30dab4cee5 / ORV-002-0013 (Field: Request_Status)",
       "No '...' data source found for Patient <id> / <id> (Field: ...)"},
      {"Error in get_record_by_patient_id (Attempt 3/10): timeout (after 60s)",
       "Error in get_record_by_patient_id (Attempt #/#): timeout (after #s)"},
  };
  for (const auto& c : cases) EXPECT_EQ(ov::message_pattern(c.message), c.pattern) << c.message;
  EXPECT_LE(ov::message_pattern(std::string(300, 'x')).size(), 123u);
}

TEST(RunReport, LogDigestGroupsEntriesMostFrequentFirstFiveAtMost) {
  std::string log;
  auto entry = [&log](const char* level, const std::string& message) {
    log += "2026-12-15 08:30:01,123 - " + std::string(level) + " - " + message + "\n";
  };
  for (int i = 0; i < 4; ++i) entry("WARNING", "No 'request' data source found for patient P" + std::to_string(i));
  entry("ERROR", "first of its kind");
  log += "Traceback (most recent error last):\n  not an entry\n";
  for (int i = 0; i < 2; ++i) entry("WARNING", "[IGNORE] call " + std::to_string(i) + " skipped");
  entry("WARNING", "first of its kind");  // another level: another group
  entry("CRITICAL", "c");
  entry("INFO", "not counted");
  entry("WARNING", "sixth");
  entry("WARNING", "seventh");

  auto digest = ov::digest_log(log);
  EXPECT_EQ(digest.warning_lines, 11);
  ASSERT_EQ(digest.groups.size(), ov::MAX_LOG_GROUPS);
  EXPECT_EQ(digest.groups[0].pattern, "WARNING - No '...' data source found for patient <id>");
  EXPECT_EQ(digest.groups[0].count, 4);
  EXPECT_EQ(digest.groups[1].pattern, "WARNING - [IGNORE] call # skipped");
  EXPECT_EQ(digest.groups[1].count, 2);
  // Ties keep the order in which they first appeared.
  EXPECT_EQ(digest.groups[2].pattern, "ERROR - first of its kind");
  EXPECT_EQ(digest.groups[3].pattern, "WARNING - first of its kind");
  EXPECT_EQ(digest.groups[4].pattern, "CRITICAL - c");
  EXPECT_TRUE(ov::digest_log("").groups.empty());
}

TEST(RunReport, PhaseTimerRecordsAPhaseEndedByAnError) {
  RunReport report;
  try {
    ov::PhaseTimer timer(report, "organizations");
    throw std::runtime_error("counter failed");
  } catch (const std::runtime_error&) {
  }
  ASSERT_EQ(report.phases.size(), 1u);
  EXPECT_EQ(report.phases[0].name, "organizations");
  EXPECT_GE(report.phases[0].seconds, 0.0);
}

}  // namespace

TEST(RunReport, DataWrittenWithKnownGapsAreNoPlainPass) {
  RunReport report;
  report.checks = RunReport::Checks::Passed;
  report.data_gaps.laboratory_failed = 12;
  report.data_gaps.ignored["get_all_questionnaires_by_patient"] = 1;
  report.add_file_written("orvanel_inclusions.json");
  EXPECT_EQ(report.exit_status(), ov::exit_code(ov::ExitStatus::Critical));

  auto json = ov::summary_json(report, ov::LogDigest{13, {}});
  EXPECT_EQ(json["checks"], "passed, data incomplete");
  EXPECT_EQ(json["exit_status"], 2);
  EXPECT_EQ(json["data_gaps"],
            ov::Json::parse(R"({"laboratory_failed": 12, "ignored": {"get_all_questionnaires_by_patient": 1}})"));
  auto lines = ov::summary_lines(report, ov::LogDigest{13, {}});
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Quality checks  : passed, data incomplete"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Data gaps       : 12 patients written without their laboratory data (the laboratory service "
                      "failed for them; see dashboard.log)"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "                  1 patient written without their questionnaires "
                      "(get_all_questionnaires_by_patient was ignored at the operator's choice; see dashboard.log)"),
            lines.end());

  // The other verdicts stand as they are; the gaps still give status 2 over
  // a failed workbook, and an error or an interrupt over the gaps.
  struct Case { const char* label; void (*change)(RunReport&); const char* checks; int status; };
  const Case cases[] = {
      {"critical", [](RunReport& r) { r.checks = RunReport::Checks::Critical; }, "critical issues", 2},
      {"workbook failed", [](RunReport& r) { r.workbooks_failed = {"A.xlsx"}; }, "passed, data incomplete", 2},
      {"error", [](RunReport& r) { r.error = true; }, "passed, data incomplete", 1},
      {"interrupted", [](RunReport& r) { r.interrupted = true; }, "passed, data incomplete", ov::exit_code(ov::ExitStatus::Interrupted)},
      {"no gap left", [](RunReport& r) { r.data_gaps = {}; }, "passed", 0},
  };
  for (const auto& c : cases) {
    RunReport changed = report;
    c.change(changed);
    auto summary = ov::summary_json(changed, {});
    EXPECT_EQ(summary["checks"], c.checks) << c.label;
    EXPECT_EQ(summary["exit_status"], c.status) << c.label;
  }
}

TEST(DataGapsConcurrency, EveryWorkerCountIsKept) {
  ov::DataGapCounter counter;
  std::vector<std::thread> workers;
  for (int t = 0; t < 8; ++t)
    workers.emplace_back([&counter, t] {
      for (int i = 0; i < 1000; ++i) {
        if (t % 2 == 0) counter.count_laboratory_failure();
        else counter.count_ignored(t == 1 ? "get_record_by_patient_id" : "get_request_by_tube_id");
      }
    });
  for (auto& worker : workers) worker.join();
  auto counts = counter.counts();
  EXPECT_EQ(counts.laboratory_failed, 4000);
  EXPECT_EQ(counts.ignored, (std::map<std::string, std::int64_t>{{"get_record_by_patient_id", 1000},
                                                                  {"get_request_by_tube_id", 3000}}));
  EXPECT_TRUE(counts.any());
  EXPECT_FALSE(ov::DataGapCounts{}.any());
  EXPECT_TRUE(ov::data_gap_lines({}).empty());
}
