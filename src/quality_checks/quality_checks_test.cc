#include "quality_checks/quality_checks.h"

#include <chrono>

#include <gtest/gtest.h>

#include "platform/run_context.h"
#include "platform/console/recording_console.h"
#include "platform/json/json_file.h"
#include "platform/testing/log_capture.h"
#include "quality_checks/quality_checks_test_support.h"
#include "quality_checks/regression_rules.h"

namespace ov::quality_checks {
namespace {

namespace fs = std::filesystem;
using test::Rows;
using test::WorkingFolder;
using test::write_text;

const std::vector<Json> kHeader = {"bloc_title", "line_label", "warning_threshold", "critical_threshold", "field_selection",
                                   "transitions"};

Rows standard_rules() {
  return {kHeader,
          {"Structure", "New Inclusions", 0, 5, R"([["include", "Patient_Identification.Patient_Id"]])", nullptr},
          {"Structure", "Deleted Inclusions", 0, 0, nullptr, nullptr},
          {"Values", "V changes", 0, 5, R"([["include", "Lab.v"]])", R"([["include", "*.*", "*", "*"]])"}};
}

Json record(const std::string& id, const std::string& organisation, const std::string& status, int v) {
  return Json{{"Patient_Identification", {{"Patient_Id", id}, {"Organisation_Id", organisation}}},
              {"Inclusion", {{"Inclusion_Status", status}}},
              {"Lab", {{"v", v}}}};
}

Json organizations(int patients, int included) {
  return Json::array({{{"id", "o1"},
                       {"name", "Lyon"},
                       {"patients_count", patients},
                       {"preincluded_count", 0},
                       {"included_count", included},
                       {"prematurely_terminated_count", 0}}});
}

// The files of two collection runs: v changed for P1.
void write_two_generations() {
  write_json_file("orvanel_inclusions.json",
                  Json::array({record("P1", "o1", "Incluse", 1), record("P2", "o1", "Incluse", 0)}));
  write_json_file("orvanel_inclusions_old.json",
                  Json::array({record("P1", "o1", "Incluse", 0), record("P2", "o1", "Incluse", 0)}));
  write_json_file("orvanel_organizations.json", organizations(2, 2));
}

const std::string kSeparator =
    "══════════════════════════════════════════════════";

struct CheckOnlyMode : ::testing::Test {
  WorkingFolder folder;
  console::RecordingConsole out;
  RunContext run{out, "."};
  CheckContext context{run};
};

TEST_F(CheckOnlyMode, CheckOnlyModeRunsBothChecksOnTheFilesOnDisk) {
  test::write_config_workbook(standard_rules());
  write_two_generations();
  EXPECT_EQ(run_check_only_mode(context, {"ov_dashboard", "--check-only"}).verdict(), CheckVerdict::Passed);  // no critical issue
  EXPECT_EQ(out.output(),
            "\n"
            "═══ CHECK ONLY MODE ═══\n"
            "Running quality checks on existing data files without collecting new data.\n"
            "\n"
            "\n"
            "Loaded 3 regression check rules.\n"
            "\n" +
                kSeparator +
                "\n"
                "\n"
                "═══ Coherence Check ═══\n"
                "\n"
                "✓ TOTAL - Stats(2/0/2/0) vs Detail(2/0/2/0)\n"
                "\n"
                "═══ Non Regression Check ═══\n"
                "\n"
                "Loading old inclusions from: orvanel_inclusions_old.json\n"
                "Using key field: Patient_Identification.Patient_Id\n"
                "\n"
                "✓ Structure\n"
                "  ✓ New Inclusions: 0\n"
                "  ✓ Deleted Inclusions: 0\n"
                "\n"
                "⚠ Values\n"
                "  ⚠ V changes: 1\n"
                "\n" +
                kSeparator +
                "\n"
                "\n"
                "✓ All checks passed successfully!\n");
  EXPECT_EQ(out.lines().front().style, console::Style::Plain);
  EXPECT_EQ(out.lines()[1].style, console::Style::Banner);
  EXPECT_EQ(out.lines()[7].style, console::Style::Banner);
  EXPECT_EQ(out.lines().back().style, console::Style::BoldGreen);
}

TEST_F(CheckOnlyMode, CompareModeTakesFilesByPositionAndSkipsCoherence) {
  test::write_config_workbook(standard_rules());
  write_json_file("new.json", Json::array({record("P1", "o1", "Incluse", 1), record("P3", "o1", "Incluse", 0)}));
  write_json_file("old.json", Json::array({record("P1", "o1", "Incluse", 0), record("P2", "o1", "Incluse", 0)}));
  enable_debug_mode(context);
  run_check_only_mode(context, {"ov_dashboard", "--check-only", "new.json", "old.json", "ignored"});
  EXPECT_EQ(out.output(),
            "DEBUG MODE enabled - detailed changes will be displayed\n"
            "\n"
            "═══ CHECK ONLY COMPARE MODE ═══\n"
            "Comparing two specific files without coherence check:\n"
            "\n"
            "  Current: new.json\n"
            "  Old:     old.json\n"
            "\n"
            "\n"
            "Loaded 3 regression check rules.\n"
            "\n" +
                kSeparator +
                "\n"
                "\n"
                "═══ Non Regression Check ═══\n"
                "\n"
                "Loading old inclusions from: old.json\n"
                "Using key field: Patient_Identification.Patient_Id\n"
                "\n"
                "✗ Structure\n"
                "  ⚠ New Inclusions: 1\n"
                "  ✗ Deleted Inclusions: 1\n"
                "\n"
                "⚠ Values\n"
                "  ⚠ V changes: 1\n"
                "      Patient_Id: P1\n"
                "        - Lab.v: 0 → 1\n"
                "\n" +
                kSeparator +
                "\n"
                "\n"
                "✗ CRITICAL issues detected!\n");
  auto lines = out.lines();
  EXPECT_EQ(lines[0].style, console::Style::Dim);
  ASSERT_EQ(lines[5].spans.size(), 2u);
  EXPECT_EQ(lines[5].spans[1].style, console::Style::Bold);
  EXPECT_EQ(lines.back().style, console::Style::Critical);
}

TEST_F(CheckOnlyMode, CompareModeWithAnUnreadableCurrentFile) {
  test::write_config_workbook(standard_rules());
  write_text("broken.json", "[{");
  EXPECT_EQ(run_check_only_mode(context, {"ov_dashboard", "--check-only", "broken.json", "old.json"}).verdict(), CheckVerdict::Critical);
  auto texts = out.texts();
  ASSERT_GE(texts.size(), 4u);
  EXPECT_EQ(texts[texts.size() - 4], kSeparator);
  EXPECT_EQ(texts[texts.size() - 3].rfind("⚠ Warning: Could not load JSON file 'broken.json': ", 0), 0u);
  EXPECT_EQ(texts[texts.size() - 2], "Error: Could not load current inclusions from 'broken.json'");
  EXPECT_EQ(texts.back(), "✗ CRITICAL issues detected!");
}

TEST_F(CheckOnlyMode, CheckOnlyWithOneFileNameIgnoresItAndMissingFilesAreCritical) {
  test::write_config_workbook(standard_rules());
  write_json_file("orvanel_inclusions.json", Json::array());
  EXPECT_EQ(run_check_only_mode(context, {"ov_dashboard", "--check-only", "new.json"}).verdict(), CheckVerdict::Critical);
  auto texts = out.texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "═══ CHECK ONLY MODE ═══"), texts.end());
  EXPECT_EQ(texts[texts.size() - 2], "Error: Could not load organizations from 'orvanel_organizations.json'");
  EXPECT_EQ(texts.back(), "✗ CRITICAL issues detected!");
}

TEST_F(CheckOnlyMode, WithoutPreviousFileTheVerdictRestsOnCoherence) {
  test::write_config_workbook(standard_rules());
  write_two_generations();
  fs::remove("orvanel_inclusions_old.json");
  write_json_file("orvanel_organizations.json", organizations(3, 2));
  run_check_only_mode(context, {"ov_dashboard", "--check-only"});
  auto texts = out.texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      "⚠ No old inclusions file found at 'orvanel_inclusions_old.json', skipping non-regression check"),
            texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "  ✗ Lyon - Stats(3/0/2/0) vs Detail(2/0/2/0)"), texts.end());
  EXPECT_EQ(texts.back(), "✗ CRITICAL issues detected!");
}

TEST_F(CheckOnlyMode, AResultSaysWhenAndWhyNothingWasCompared) {
  test::write_config_workbook(standard_rules());
  struct Case {
    const char* label;
    std::vector<std::string> args;
    void (*change)();
    std::string skipped;
    bool fault;
  };
  const Case cases[] = {
      {"compared", {"ov_dashboard", "--check-only"}, [] {}, "", false},
      {"first run", {"ov_dashboard", "--check-only"}, [] { fs::remove("orvanel_inclusions_old.json"); },
       "no earlier file 'orvanel_inclusions_old.json'", false},
      {"truncated earlier file", {"ov_dashboard", "--check-only"},
       [] { write_text("orvanel_inclusions_old.json", "[{\"Patient"); },
       "earlier file 'orvanel_inclusions_old.json' cannot be read", true},
      {"earlier file holding no records", {"ov_dashboard", "--check-only"},
       [] { write_text("orvanel_inclusions_old.json", R"([1, "a", null, []])"); },
       "earlier file 'orvanel_inclusions_old.json' cannot be read", true},
      {"named old file missing", {"ov_dashboard", "--check-only", "orvanel_inclusions.json", "nope.json"}, [] {},
       "no earlier file 'nope.json'", true},
  };
  for (const auto& c : cases) {
    write_two_generations();
    c.change();
    console::RecordingConsole case_out;
    RunContext case_run(case_out, ".");
    CheckContext case_context(case_run);
    auto result = run_check_only_mode(case_context, c.args);
    EXPECT_EQ(result.verdict(), CheckVerdict::Passed) << c.label;
    EXPECT_EQ(result.regression_skipped, c.skipped) << c.label;
    EXPECT_EQ(result.regression_skip_is_fault, c.fault) << c.label;
    // The verdict line stays as it was.
    EXPECT_EQ(case_out.texts().back(), "✓ All checks passed successfully!") << c.label;

    RunReport report;
    record_check_result(report, result);
    EXPECT_EQ(report.verdict(), c.skipped.empty() ? "passed" : "passed, non-regression skipped") << c.label;
    EXPECT_EQ(report.exit_status(), c.fault ? 2 : 0) << c.label;
  }
}

TEST_F(CheckOnlyMode, DataFilesHoldingNoRecordsAreUnreadableAndEmptyListsAreSaid) {
  test::write_config_workbook(standard_rules());
  write_two_generations();
  write_text("orvanel_organizations.json", R"([{"id": "o1"}, 7])");
  EXPECT_EQ(run_check_only_mode(context, {"ov_dashboard", "--check-only"}).verdict(), CheckVerdict::Critical);
  auto texts = out.texts();
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(texts[texts.size() - 3], "⚠ Warning: Could not load JSON file 'orvanel_organizations.json': "
                                     "item 2 of the list is a number, not a record");
  EXPECT_EQ(texts[texts.size() - 2], "Error: Could not load organizations from 'orvanel_organizations.json'");

  console::RecordingConsole empty_out;
  RunContext empty_run(empty_out, ".");
  CheckContext empty_context(empty_run);
  write_json_file("orvanel_inclusions.json", Json::array());
  write_json_file("orvanel_organizations.json", Json::array());
  run_check_only_mode(empty_context, {"ov_dashboard", "--check-only"});
  auto empty_texts = empty_out.texts();
  for (const char* line : {"⚠ orvanel_inclusions.json holds an empty list: no records",
                           "⚠ orvanel_organizations.json holds an empty list: no records"})
    EXPECT_NE(std::find(empty_texts.begin(), empty_texts.end(), line), empty_texts.end()) << line;
}

TEST_F(CheckOnlyMode, NoUsableRuleLoadsTwiceAndReportsTheMissingRule) {
  test::write_config_workbook({kHeader, {nullptr, "Orphan", 0, 0, nullptr, nullptr}});
  write_two_generations();
  run_check_only_mode(context, {"ov_dashboard", "--check-only"});
  auto texts = out.texts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Loaded 0 regression check rules."), 2);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Error: 'New Inclusions' rule not found or has no valid field_selection"),
            texts.end());
  EXPECT_EQ(texts.back(), "✗ CRITICAL issues detected!");
}

TEST_F(CheckOnlyMode, ALoaderErrorReachesTheCaller) {
  EXPECT_THROW(run_check_only_mode(context, {"ov_dashboard", "--check-only"}), RegressionConfigError);
}

TEST(QualityChecks, RunQualityChecksRefusesOtherKindsOfInput) {
  WorkingFolder folder;
  console::RecordingConsole out;
  RunContext run{out, "."};
  CheckContext context{run};
  context.regression_check_config = {regression_rule_of(Json{{"line_label", "New Inclusions"}})};
  auto result = run_quality_checks(context, Json(5), Json::array(), "old.json");
  EXPECT_EQ(result.coherence, CheckVerdict::Critical);
  EXPECT_EQ(result.regression, CheckVerdict::Critical);
  EXPECT_EQ(out.texts().back(), "Error: current_inclusions must be either a filename (str) or a list of inclusions");
  result = run_quality_checks(context, Json::array(), Json::object(), "old.json");
  EXPECT_EQ(result.coherence, CheckVerdict::Critical);
  EXPECT_EQ(result.regression, CheckVerdict::Critical);
  EXPECT_EQ(out.texts().back(), "Error: organizations_list must be either a filename (str) or a list of organizations");
  write_text("map.json", "{}");
  result = run_quality_checks(context, Json("map.json"), Json(), "old.json", true);
  EXPECT_EQ(result.regression, CheckVerdict::Critical);
  EXPECT_EQ(out.texts().back(), "Error: Could not load current inclusions from 'map.json'");
}

TEST(QualityChecks, LoadJsonFileReportsUnreadableFiles) {
  WorkingFolder folder;
  console::RecordingConsole out;
  test::LogCapture log;
  EXPECT_FALSE(load_json_file(out, "missing.json"));
  EXPECT_TRUE(out.lines().empty());
  write_text("data.json", R"({"a": [1, 2.0]})");
  EXPECT_EQ(load_json_file(out, "data.json"), Json::parse(R"({"a": [1, 2.0]})"));
  write_text("bad.json", "[1,");
  EXPECT_FALSE(load_json_file(out, "bad.json"));
  ASSERT_EQ(out.lines().size(), 1u);
  EXPECT_EQ(out.lines()[0].style, console::Style::Warning);
  // The parser's own words, without the library's "[json.exception...]" tag.
  EXPECT_EQ(out.texts()[0], "⚠ Warning: Could not load JSON file 'bad.json': parse error at line 1, column 4: "
                            "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal");
  fs::create_directory("folder.json");
  EXPECT_FALSE(load_json_file(out, "folder.json"));
  auto log_text = log.file_text();
  EXPECT_NE(log_text.find(" - WARNING - Could not load JSON file 'bad.json': "), std::string::npos) << log_text;
  EXPECT_NE(log_text.find(" - WARNING - Could not load JSON file 'folder.json': "), std::string::npos) << log_text;
}

TEST(QualityChecks, BackupCopiesExistingOutputsKeepingTimestamps) {
  WorkingFolder folder;
  write_text("orvanel_inclusions.json", "[1]");
  auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(48);
  fs::last_write_time("orvanel_inclusions.json", stamp);
  write_text("orvanel_organizations_old.json", "earlier backup");
  backup_output_files();
  EXPECT_EQ(read_text_file("orvanel_inclusions_old.json"), "[1]");
  EXPECT_EQ(fs::last_write_time("orvanel_inclusions_old.json"), stamp);
  EXPECT_EQ(read_text_file("orvanel_organizations_old.json"), "earlier backup");
  write_text("orvanel_inclusions.json", "[2]");
  backup_output_files();
  EXPECT_EQ(read_text_file("orvanel_inclusions_old.json"), "[2]");
}

TEST(QualityChecks, AFailedBackupIsLoggedAndTheOtherFileStillCopied) {
  WorkingFolder folder;
  test::LogCapture log("dashboard.log");  // in the folder whose entries are counted below
  write_text("orvanel_inclusions.json", "[1]");
  write_text("orvanel_organizations.json", "[2]");
  fs::create_directories("orvanel_inclusions_old.json/blocker");
  EXPECT_NO_THROW(backup_output_files());
  EXPECT_EQ(read_text_file("orvanel_organizations_old.json"), "[2]");
  EXPECT_TRUE(fs::is_directory("orvanel_inclusions_old.json"));
  EXPECT_NE(log.file_text().find(" - WARNING - Could not backup orvanel_inclusions.json: "), std::string::npos);
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 5);  // no temporary left
}

struct CollectionPhase : ::testing::Test {
  WorkingFolder folder;
  console::RecordingConsole out;
  RunContext run{out, "."};
  CheckContext context{run};
  CompactJsonList inclusions = CompactJsonList::from_array(Json::array({record("P1", "o1", "Incluse", 1)}));
  void SetUp() override {
    test::write_config_workbook(standard_rules());
    write_json_file("orvanel_inclusions.json", Json::array({record("P1", "o1", "Incluse", 0)}));
    write_json_file("orvanel_organizations.json", organizations(1, 1));
  }
};

TEST_F(CollectionPhase, CleanChecksBackUpWithoutAsking) {
  EXPECT_TRUE(run_collection_quality_phase(context, inclusions, organizations(1, 1)).write);
  EXPECT_TRUE(out.prompts().empty());
  EXPECT_TRUE(fs::exists("orvanel_inclusions_old.json"));
  EXPECT_TRUE(fs::exists("orvanel_organizations_old.json"));
}

TEST_F(CollectionPhase, CriticalIssuesAskAndDefaultToWriting) {
  out.answer("");
  auto outcome = run_collection_quality_phase(context, inclusions, organizations(2, 1));
  EXPECT_TRUE(outcome.write);
  EXPECT_EQ(outcome.checks.coherence, CheckVerdict::Critical);
  EXPECT_EQ(out.prompts(), std::vector<std::string>{"Do you want to write the results anyway?"});
  auto texts = out.texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "⚠ CRITICAL issues detected in quality checks!"), texts.end());
  EXPECT_TRUE(fs::exists("orvanel_inclusions_old.json"));
}

TEST_F(CollectionPhase, DecliningOrNoAnswerCancelsWithoutBackup) {
  for (bool no_answer : {false, true}) {
    console::RecordingConsole local;
    RunContext local_run(local, ".");
    CheckContext local_context(local_run);
    if (no_answer)
      local.answer_no_answer();
    else
      local.answer("n");
    EXPECT_FALSE(run_collection_quality_phase(local_context, inclusions, organizations(2, 1)).write);
    auto texts = local.texts();
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ(texts[texts.size() - 4], "");
    EXPECT_EQ(texts[texts.size() - 3], "⚠ CRITICAL issues detected in quality checks!");
    EXPECT_EQ(texts[texts.size() - 2], "✗ Output writing cancelled by user. Files were not modified.");
    EXPECT_EQ(texts.back(), "  You can re-run the script to try again.");
    EXPECT_EQ(local.lines().back().style, console::Style::Yellow);
    EXPECT_FALSE(fs::exists("orvanel_inclusions_old.json"));
  }
}

}  // namespace
}  // namespace ov::quality_checks
