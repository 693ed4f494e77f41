#include "dashboard/run_modes.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/console/recording_console.h"
#include "platform/json/json_file.h"
#include "platform/testing/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

struct RunEnd : ::testing::Test {
  ov::test::ScratchDir scratch;  // its own folder: the tests run side by side
  const fs::path& dir = scratch.path();
  void SetUp() override {
    std::ofstream(dir / "dashboard.log") << "2026-12-15 08:30:01,123 - WARNING - a\n"
                                            "2026-12-15 08:30:01,124 - CRITICAL - b\ntrace\n";
  }
  ov::RunReport report() const {
    ov::RunReport r;
    r.mode = "check-only";
    r.checks = ov::RunReport::Checks::Critical;
    return r;
  }
};

TEST_F(RunEnd, SummaryOnTheConsoleAndInTheFileWhenOneIsAskedFor) {
  ov::console::RecordingConsole console;
  ov::report_run(ov::RunContext(console, dir), report(), (dir / "dashboard.log").string(), dir / "ov_dashboard_run.json");
  EXPECT_TRUE(console.has_line("═══ Run summary ═══"));
  EXPECT_TRUE(console.has_line("Log             : 2 WARNING+ line(s) in dashboard.log")) << console.output();
  auto summary = ov::read_json_file(dir / "ov_dashboard_run.json");
  EXPECT_EQ(summary["exit_status"], 2);
  EXPECT_EQ(summary["log_warnings"], 2);
  EXPECT_EQ(summary["log_groups"][1], (ov::Json{{"pattern", "CRITICAL - b"}, {"count", 1}}));
  EXPECT_TRUE(console.has_line("                      1  WARNING - a")) << console.output();

  ov::console::RecordingConsole terminal_only;
  ov::report_run(ov::RunContext(terminal_only, dir), report(), (dir / "no.log").string(), std::nullopt);
  EXPECT_TRUE(terminal_only.has_line("Log             : 0 WARNING+ line(s) in dashboard.log"));
}

TEST_F(RunEnd, TheStartRecordReplacesAnEarlierSuccess) {
  ov::write_json_file(dir / "ov_dashboard_run.json", ov::Json{{"exit_status", 0}});
  ov::console::RecordingConsole console;
  const ov::RunContext run(console, dir);
  auto starting = report();
  starting.started_at = "2026-12-15T08:30:01Z";
  starting.pid = 77;
  ov::record_run_start(run, starting, dir / "ov_dashboard_run.json");
  EXPECT_EQ(ov::read_json_file(dir / "ov_dashboard_run.json"),
            (ov::Json{{"mode", "check-only"}, {"status", "in progress"}, {"started_at", "2026-12-15T08:30:01Z"}, {"pid", 77}}));
  ov::record_run_start(run, starting, dir / "missing" / "ov_dashboard_run.json");
  ASSERT_FALSE(console.texts().empty());
  EXPECT_EQ(console.texts().back().rfind("⚠ Could not write the run record: ", 0), 0u) << console.texts().back();
}

TEST_F(RunEnd, ASummaryFileThatCannotBeWrittenIsAWarning) {
  ov::console::RecordingConsole console;
  ov::report_run(ov::RunContext(console, dir), report(), (dir / "dashboard.log").string(),
                 dir / "missing" / "ov_dashboard_run.json");
  auto texts = console.texts();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back().rfind("⚠ Could not write the run summary: ", 0), 0u) << texts.back();
}

}  // namespace
