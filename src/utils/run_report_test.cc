#include "utils/run_report.h"

#include <gtest/gtest.h>

namespace {

using ov::RunReport;

TEST(RunReport, ExitStatusTellsHowTheRunWent) {
  struct Case { const char* label; void (*change)(RunReport&); int status; };
  const Case cases[] = {
      {"done", [](RunReport&) {}, ov::EXIT_DONE},
      {"checks passed", [](RunReport& r) { r.checks = RunReport::Checks::Passed; }, 0},
      {"error", [](RunReport& r) { r.error = true; r.checks = RunReport::Checks::Critical; }, 1},
      {"critical", [](RunReport& r) { r.checks = RunReport::Checks::Critical; }, 2},
      {"declined", [](RunReport& r) { r.declined = true; }, 2},
      {"critical and a workbook failed",
       [](RunReport& r) { r.checks = RunReport::Checks::Critical; r.workbooks_failed = {"A.xlsx"}; }, 2},
      {"workbook failed", [](RunReport& r) { r.workbooks_failed = {"A.xlsx"}; }, 3},
      {"export failed", [](RunReport& r) { r.export_failed = true; }, 3},
      {"interrupted at the question after critical checks",
       [](RunReport& r) { r.interrupted = true; r.checks = RunReport::Checks::Critical; }, ov::EXIT_INTERRUPTED},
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

  auto json = ov::summary_json(report, 5);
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

  auto lines = ov::summary_lines(report, 5);
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  for (const char* part : {"login 1.50s, collection 12.25s", "Centres         : 12", "Patients        : 340",
                           "Quality checks  : passed", "/w/A.xlsx", "Workbooks failed: B.xlsx",
                           "5 WARNING+ line(s) in dashboard.log", "Exit status     : 3"})
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;

  RunReport check_only;
  check_only.mode = "check-only";
  auto bare = ov::summary_json(check_only, 0);
  EXPECT_TRUE(bare["centres"].is_null());
  EXPECT_EQ(bare["checks"], "not run");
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
