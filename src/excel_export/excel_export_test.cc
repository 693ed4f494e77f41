/*
 * Runs the Excel export against real files in a scratch folder and checks the workbooks, console
 * lines, log lines and outcome values it leaves. The fixture moves the process into that folder,
 * writes a template and two data files, and supplies a console that records output and plays back
 * scripted answers. Some tests pass configuration rows straight to the export; others write a
 * configuration workbook and go through loading, validation and the operator's prompt. Console
 * lines pile up within a test, so later checks look at the end of the list, and an answer has to
 * be queued before the call that asks for it.
 */
#include "excel_export/excel_export.h"

#include <algorithm>
#include <fstream>

#include <fmt/format.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "constants/constants.h"
#include "platform/concurrency/interruption.h"
#include "platform/console/recording_console.h"
#include "platform/json/json_file.h"
#include "platform/testing/log_capture.h"
#include "platform/testing/scratch_dir.h"
#include "platform/testing/xlsx_builder.h"
#include "platform/xlsx/reader.h"

namespace ov::excel_export {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ov::test::XlsxBuilder;

// The export in a scratch working directory, with a scripted application.
class ExportRun : public ::testing::Test {
 protected:
  // The working directory belongs to the whole process, so the old one is saved before the switch;
  // from then on relative names land in the scratch folder. Each stream is a temporary that closes
  // at the end of its statement, so the JSON is on disk before a test body starts.
  void SetUp() override {
    previous_cwd = fs::current_path();
    fs::current_path(dir.path());
    fs::create_directory("config");
    write_template();
    std::ofstream(INCLUSIONS_FILE_NAME) << R"([{"P": {"Id": 1, "Name": "a"}}, {"P": {"Id": 2, "Name": "b"}}])";
    std::ofstream(ORGANIZATIONS_FILE_NAME) << R"([{"id": "o1", "name": "Org"}])";
  }
  // Runs before the fixture's members are destroyed, so the process has left the scratch folder by
  // the time dir goes away.
  void TearDown() override {
    fs::current_path(previous_cwd);
  }

  // The template: table T_Incl (A1:B2) and the defined name Stamp on E1.
  static void write_template() {
    XlsxBuilder t("config/tpl.xlsx");
    // Indices count from 0 here, so 0, 0, 1, 1 spans A1 to B2: a header row and one template row
    // to fill.
    t.table("Data", "T_Incl", 0, 0, 1, 1, {"Id", "Name"});
    t.cell("Data", 0, 4, "stamp");
    t.define_name("Stamp", "=Data!$E$1");
  }

  // Configuration workbook and one valid template with table T_Incl (A1:B2)
  // and the defined name Stamp.
  void write_config(const std::vector<std::vector<Json>>& workbooks, const std::vector<std::vector<Json>>& sheets) {
    // The header goes in at index 0 and entry i at index i + 1, so the first entry sits in sheet
    // row 2, the number a message such as "Row 2: ..." quotes. Cells match headers by position, so
    // an entry has to follow the header's order.
    XlsxBuilder b("config/" + std::string(DASHBOARD_CONFIG_FILE_NAME));
    b.row("Excel_Workbooks", 0, {"workbook_id", "workbook_template_name", "output_file_name_template",
                                 "if_output_exists"});
    for (std::size_t i = 0; i < workbooks.size(); ++i) b.row("Excel_Workbooks", static_cast<int>(i) + 1, workbooks[i]);
    b.row("Excel_Sheets", 0, {"workbook_id", "source_type", "source", "target_name", "filter_condition"});
    for (std::size_t i = 0; i < sheets.size(); ++i) b.row("Excel_Sheets", static_cast<int>(i) + 1, sheets[i]);
    write_template();
  }

  // Builds the configuration from rows in memory, without validation, so a test can hand the
  // export a target that validation would have reported.
  std::optional<ExportConfig> config_of(const std::vector<Json>& workbooks, const std::vector<Json>& sheets) {
    return export_config_of(workbooks, sheets);
  }
  ExportSources sources() const { return make_export_sources(incl, {}, incl_map, org_map); }
  static Json workbook(int id, const char* output, const char* action = "Overwrite") {
    return {{"workbook_id", id}, {"workbook_template_name", "tpl.xlsx"}, {"output_file_name_template", output},
            {"if_output_exists", action}};
  }
  static Json table_fill(int id) {
    return {{"workbook_id", id}, {"source_type", "Inclusions"}, {"source", "Cols"}, {"target_name", "T_Incl"}};
  }
  std::vector<std::string> texts() const { return console.texts(); }

  ov::test::ScratchDir dir;
  fs::path previous_cwd;
  console::RecordingConsole console;
  // Built from console and dir, and context from run, so the declaration order of these members is
  // also the construction order they need. The empty third value is where the interrupt test
  // passes a stop token.
  RunContext run{console, dir.path(), {}, [](double) {}};
  ExportContext context{run};
  // Cols gives the place in the target, counted from 1: Id goes to the table's first column and
  // Name to its second.
  std::vector<Json> incl_map = {{{"field_name", "Id"}, {"field_group", "P"}, {"Cols", 1}},
                                {{"field_name", "Name"}, {"field_group", "P"}, {"Cols", 2}}};
  std::vector<Json> org_map = {{{"field_name", "name"}, {"Cols", 1}}};
  std::vector<Json> incl = {{{"P", {{"Id", 1}}}}, {{"P", {{"Id", 2}}}}};
};

// Workbook 1 fails while its output name is evaluated, because report_date is not a known
// variable. Workbooks 2 and 3 come after it and must still be made.
TEST_F(ExportRun, OneFailedWorkbookAmongSuccessfulOnes) {
  auto outcome = export_to_excel(context, sources(), config_of({workbook(1, "{report_date}.xlsx"), workbook(2, "B.xlsx"),
                                                      workbook(3, "C_{extract_date_time_utc:%Y}.xlsx")},
                                                     {table_fill(2), table_fill(3)}));
  EXPECT_EQ(outcome.saved(), WorkbooksSaved::NotAll);
  EXPECT_EQ(outcome.failures, 1);
  // The failed one is named by its id (it got no file name); the created
  // ones by the absolute path they were saved to.
  EXPECT_THAT(outcome.failed, ElementsAre("1"));
  ASSERT_EQ(outcome.created.size(), 2u);
  EXPECT_EQ(outcome.created[0], (fs::absolute(dir.path()) / "B.xlsx").lexically_normal().string());
  auto lines = texts();
  EXPECT_THAT(lines, Contains("✗ Unknown variable in template: 'report_date'"));
  EXPECT_THAT(lines, Contains(::testing::StartsWith("✓ Created: B.xlsx (")));
  // Indexing from the end needs this guard: with fewer than three lines the unsigned subtraction
  // would wrap round.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_THAT(lines[lines.size() - 3], ::testing::MatchesRegex("⚠ Excel export completed with errors \\([0-9]+\\.[0-9][0-9]s\\)"));
  EXPECT_EQ(lines[lines.size() - 2], "  2 workbook(s) generated successfully");
  EXPECT_EQ(lines[lines.size() - 1], "  1 workbook(s) failed");
  EXPECT_TRUE(fs::exists(dir.path() / "B.xlsx"));
  EXPECT_THAT(console.status_messages(), Contains("Exporting B.xlsx..."));
  // The table received both records.
  auto data = xlsx::Workbook::open("B.xlsx").read_sheet("Data", xlsx::ReadMode::Stored);
  // Rows and columns count from 1 here. Row 1 is the header and row 2 takes the first record, so
  // Id 2 of the second record is in row 3, column 1.
  EXPECT_EQ(data.at(3, 1).whole, 2);
}

// Ctrl-C while the first workbook is being filled: that workbook is still
// saved whole, the next one is never started, and no summary claims success.
// A console on which the operator presses Ctrl-C as soon as a workbook is
// being exported.
class InterruptingConsole : public console::RecordingConsole {
 public:
  // Requests the stop before handing back the status, so the token is already set when the export
  // works under that message. A second request for a later workbook would change nothing, as a
  // stop source stays stopped.
  std::unique_ptr<console::Status> status(std::string_view message) override {
    interrupt.request_stop();
    return RecordingConsole::status(message);
  }
  std::stop_source interrupt;
};

// The token comes from the interrupting console, so the test needs its own run and context. The
// stop arrives during A.xlsx, yet the exception comes after that file is saved. Since a throwing
// call returns no outcome, the evidence is the files on disk and the recorded lines.
TEST_F(ExportRun, InterruptKeepsTheFinishedWorkbookAndStartsNoOther) {
  InterruptingConsole interrupting;
  RunContext interrupting_run(interrupting, dir.path(), interrupting.interrupt.get_token(), [](double) {});
  ExportContext interrupting_context{interrupting_run};
  EXPECT_THROW(export_to_excel(interrupting_context, sources(), config_of({workbook(1, "A.xlsx"), workbook(2, "B.xlsx")},
                                                   {table_fill(1), table_fill(2)})),
               Interrupted);
  EXPECT_TRUE(fs::exists(dir.path() / "A.xlsx"));
  EXPECT_FALSE(fs::exists(dir.path() / "B.xlsx"));
  for (const auto& line : interrupting.texts()) {
    // The successful summary and the ones with errors or unfilled targets share this text, so one
    // search rules out all three.
    EXPECT_FALSE(line.find("Excel export completed") != std::string::npos) << line;
  }
}

// The output path is taken by a folder, which no save can replace, as a
// file locked by another program cannot be.
TEST_F(ExportRun, RefusedSaveFailsTheWorkbookAndKeepsWhatWasThere) {
  ov::test::LogCapture log;
  fs::create_directory("A.xlsx");
  // A file inside the folder lets the end of the test tell whether the refused save left the
  // contents alone.
  std::ofstream("A.xlsx/previous") << "previous";
  auto outcome = export_to_excel(context, sources(), config_of({workbook(1, "A.xlsx")}, {table_fill(1)}));
  EXPECT_EQ(outcome.failures, 1);
  const std::string refusal = fmt::format("Cannot save to '{}': it is a folder", (dir.path() / "A.xlsx").string());
  EXPECT_THAT(texts(), Contains("✗ Error processing A.xlsx: " + refusal));
  EXPECT_THAT(texts().back(), ::testing::MatchesRegex("✗ Excel export failed: all 1 workbook\\(s\\) failed \\(.*s\\)"));
  EXPECT_TRUE(log.has("ERROR - Excel export error for A.xlsx: " + refusal));
  std::ifstream in("A.xlsx/previous");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "previous");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 4)
      << "config, the two data files and the folder: no temporary file left";
}

// Report.xlsx and Report_1.xlsx are taken, so the next free number is 2 and the save goes to
// Report_2.xlsx, while the console line keeps the configured name. The existing files hold plain
// text, which makes an overwrite of Report.xlsx easy to detect.
TEST_F(ExportRun, IncrementSavesUnderTheNextNameButReportsTheEvaluatedOne) {
  std::ofstream("Report.xlsx") << "1";
  std::ofstream("Report_1.xlsx") << "2";
  auto outcome = export_to_excel(context, sources(), config_of({workbook(1, "Report.xlsx", "Increment")}, {table_fill(1)}));
  EXPECT_EQ(outcome.saved(), WorkbooksSaved::All);
  EXPECT_TRUE(fs::exists("Report_2.xlsx"));
  std::ifstream first("Report.xlsx");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(first), {}), "1");
  EXPECT_THAT(texts(), Contains(::testing::StartsWith("✓ Created: Report.xlsx (")));
}

// With no workbooks nothing can fail, so the result is All. Counting lines before and after
// catches a stray title or summary beside the one warning.
TEST_F(ExportRun, EmptyConfiguration) {
  auto printed = texts().size();
  auto empty = export_to_excel(context, sources(), config_of({}, {}));
  EXPECT_EQ(empty.saved(), WorkbooksSaved::All);
  EXPECT_EQ(texts().size(), printed + 1);
  EXPECT_EQ(texts().back(), "⚠ No Excel export configuration found, skipping");
}

// Visits the points where preparation can stop, then a configuration without fills, which is
// usable. The first two calls run with no configuration workbook on disk, yet their messages speak
// of the mappings alone, so the mappings are checked before the workbook is looked for.
TEST_F(ExportRun, PrepareRefusesMissingMappingsAndReportsConfigurationErrors) {
  auto no_incl = prepare_excel_export(context, {}, org_map);
  EXPECT_EQ(no_incl.verdict, ConfigVerdict::Critical);
  EXPECT_FALSE(no_incl.config);
  EXPECT_THAT(texts(), ElementsAre("✗ Inclusions mapping configuration must be provided and non-empty"));
  auto no_org = prepare_excel_export(context, incl_map, {});
  EXPECT_THAT(no_org.messages, ElementsAre("Organizations mapping configuration must be provided and non-empty"));

  // Output actions are matched in exact case, so 'overwrite' is refused. The missing target
  // Nowhere gets no message here, because a rejected row ends preparation before the templates are
  // examined.
  write_config({{1, "tpl.xlsx", "A.xlsx", "overwrite"}, {2, "tpl.xlsx", "B.xlsx", "Overwrite"}},
               {{2, "Variable", "{extract_date_time_utc}", "Nowhere"}});
  auto bad_rows = prepare_excel_export(context, incl_map, org_map);
  EXPECT_EQ(bad_rows.verdict, ConfigVerdict::Critical);
  EXPECT_THAT(bad_rows.messages,
              ElementsAre("Critical errors in Excel Export Config",
                          "Row 2: 'if_output_exists' must be one of ['Overwrite', 'Increment', 'Backup']"));

  write_config({{2, "tpl.xlsx", "B.xlsx", "Overwrite"}}, {{2, "Variable", "{extract_date_time_utc}", "Nowhere"}});
  auto invalid = prepare_excel_export(context, incl_map, org_map);
  EXPECT_EQ(invalid.verdict, ConfigVerdict::Critical);
  EXPECT_THAT(invalid.messages,
              ElementsAre("Named range 'Nowhere' (template: tpl.xlsx, workbook_id: 2) not found in template"));
  EXPECT_EQ(texts().back(), "✗ Critical validation errors found");

  write_config({{2, "tpl.xlsx", "B.xlsx", "Overwrite"}}, {});
  auto empty = prepare_excel_export(context, incl_map, org_map);
  EXPECT_EQ(empty.verdict, ConfigVerdict::Usable);
  EXPECT_TRUE(empty.config);
  EXPECT_THAT(empty.messages, ElementsAre("Excel export configuration is empty"));
}

// A no at the prompt ends the run before a workbook is written. The whole console output is
// compared in order, so an added or moved line fails this test.
TEST_F(ExportRun, ExcelOnlyModeShowsCriticalErrorsAndStopsOnNo) {
  ov::test::LogCapture log;
  write_config({{2, "tpl.xlsx", "B.xlsx", "Overwrite"}}, {{2, "Variable", "{extract_date_time_utc}", "Nowhere"}});
  console.answer("n");
  EXPECT_EQ(export_excel_only(context, std::nullopt, std::nullopt, incl_map, org_map).end, ExportEnd::Aborted);
  std::string rule;
  // The rule's character takes three bytes in UTF-8, so it is appended as a string 36 times; the
  // string constructor that repeats a single char cannot build it.
  for (int i = 0; i < 36; ++i) rule += "─";
  EXPECT_THAT(texts(), ElementsAre("", "═══ EXCEL ONLY MODE ═══", "", "✗ Critical validation errors found", "",
                                   "⚠ CRITICAL CONFIGURATION ERROR(S) DETECTED", rule,
                                   "Error 1: Named range 'Nowhere' (template: tpl.xlsx, workbook_id: 2) not found in "
                                   "template",
                                   rule, "", "Aborted by user"));
  EXPECT_THAT(console.prompts(), ElementsAre("⚠ Continue anyway?"));
  EXPECT_TRUE(log.has("WARNING - EXCEL ONLY MODE: Aborted by user due to critical errors"));
  EXPECT_FALSE(fs::exists("B.xlsx"));
}

// In this mode a yes exports with the configuration as it is. Workbook 2 has one fill whose target
// is missing and one that works, which shows that the first does not hold back the second.
TEST_F(ExportRun, ExcelOnlyModeGoesOnWhenTheOperatorSaysYes) {
  write_config({{2, "tpl.xlsx", "B_{extract_date_time_utc:%Y}.xlsx", "Overwrite"}},
               {{2, "Variable", "{extract_date_time_utc}", "Nowhere"}, {2, "Inclusions", "Cols", "T_Incl"}});
  console.answer("y");
  auto outcome = export_excel_only(context, std::nullopt, std::nullopt, incl_map, org_map);
  auto lines = texts();
  EXPECT_THAT(lines, Contains("═══ Excel Export ═══"));
  // The name the validation missed is missing still: the workbook is made
  // with its table filled, and the target left out says so.
  EXPECT_EQ(outcome.workbooks.saved(), WorkbooksSaved::All);
  ASSERT_EQ(outcome.workbooks.targets_not_filled.size(), 1u);
  EXPECT_EQ(outcome.workbooks.targets_not_filled[0].target, "Nowhere");
  EXPECT_THAT(lines, Contains(::testing::MatchesRegex("⚠ B_[0-9]{4}.xlsx: target 'Nowhere' not filled: no defined name of that name")));
  EXPECT_EQ(lines.back(), "  1 workbook(s) with targets not filled");
}

// A target that fails leaves the workbook saved with what could be filled,
// and the console names the workbook, the target and why; the log keeps
// its WARNING lines.
TEST_F(ExportRun, AFailedTargetIsVisibleAndTheWorkbookIsStillMade) {
  ov::test::LogCapture log;
  // A gets a good fill and one with an unknown target, B a fill whose mapping column does not
  // exist, and C a good fill, so two different reasons appear beside an undisturbed workbook.
  Json missing = table_fill(1);
  missing["target_name"] = "T_Gone";
  Json no_mapping = table_fill(2);
  no_mapping["source"] = "NoSuchColumn";
  auto outcome = export_to_excel(context, sources(), config_of({workbook(1, "A.xlsx"), workbook(2, "B.xlsx"), workbook(3, "C.xlsx")},
                                                      {table_fill(1), missing, no_mapping, table_fill(3)}));
  // All refers to saved files: an unfilled target is counted separately and does not turn its
  // workbook into a failure.
  EXPECT_EQ(outcome.saved(), WorkbooksSaved::All);
  EXPECT_EQ(outcome.created.size(), 3u);
  ASSERT_EQ(outcome.targets_not_filled.size(), 2u);
  EXPECT_EQ(outcome.targets_not_filled[0].workbook, "A.xlsx");
  EXPECT_EQ(outcome.targets_not_filled[1].reason, "column mapping 'NoSuchColumn' not found or empty");
  auto lines = texts();
  auto created_a = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("✓ Created: A.xlsx", 0) == 0; });
  ASSERT_NE(created_a, lines.end());
  // The warning has to follow its workbook's Created line directly, so that the operator sees
  // which file it concerns.
  EXPECT_EQ(*(created_a + 1), "⚠ A.xlsx: target 'T_Gone' not filled: no table or named range of that name");
  auto recorded = console.lines();
  // Both lists come from the same recording, so the position found in the texts also serves as the
  // index of the line that carries the style.
  EXPECT_EQ(recorded[static_cast<std::size_t>(created_a - lines.begin()) + 1].style, console::Style::Warning);
  EXPECT_THAT(lines, Contains("⚠ B.xlsx: target 'T_Incl' not filled: column mapping 'NoSuchColumn' not found or empty"));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_THAT(lines[lines.size() - 3], ::testing::MatchesRegex("⚠ Excel export completed with targets not filled \\(.*s\\)"));
  EXPECT_EQ(lines[lines.size() - 2], "  3 workbook(s) generated");
  EXPECT_EQ(lines[lines.size() - 1], "  2 workbook(s) with targets not filled");
  EXPECT_TRUE(log.has("WARNING - Target 'T_Gone' not found (neither table nor named range)"));
  EXPECT_EQ(xlsx::Workbook::open("A.xlsx").read_sheet("Data", xlsx::ReadMode::Stored).at(3, 1).whole, 2)
      << "the workbook's other target is filled";
}

// The configuration is valid here, so no prompt appears and the run gets as far as the data files
// before it stops.
TEST_F(ExportRun, ExcelOnlyModeWithoutDataFiles) {
  ov::test::LogCapture log;
  write_config({{2, "tpl.xlsx", "B.xlsx", "Overwrite"}}, {{2, "Inclusions", "Cols", "T_Incl"}});
  fs::remove(INCLUSIONS_FILE_NAME);
  auto outcome = export_excel_only(context, std::nullopt, std::nullopt, incl_map, org_map);
  EXPECT_EQ(outcome.end, ExportEnd::DataFilesUnreadable);
  EXPECT_THAT(texts(), ElementsAre("", "═══ EXCEL ONLY MODE ═══", "", "✗ Error: Could not load data files for Excel export",
                                   "  orvanel_inclusions.json: not found"));
  EXPECT_TRUE(log.has("WARNING - JSON file not found: orvanel_inclusions.json"));
  EXPECT_TRUE(log.has("ERROR - EXCEL ONLY MODE: Data file loading failed"));
  EXPECT_FALSE(fs::exists("B.xlsx"));

  // A data file that is not a list of records is refused the same way.
  std::ofstream(INCLUSIONS_FILE_NAME) << R"({"not": "a list"})";
  auto normal = run_normal_mode_export(context, true, config_of({workbook(1, "A.xlsx")}, {table_fill(1)}), incl_map, org_map);
  EXPECT_EQ(normal.end, ExportEnd::DataFilesUnreadable);
  EXPECT_EQ(normal.error_message, "Could not load data files for Excel export");
}

// Lists that hold anything but records are refused in both modes, with the
// reason, and the workbook already there stays as it was; an empty list is
// valid and said on a warning line.
TEST_F(ExportRun, DataFilesHoldingNoRecordsAreRefusedAndNothingIsOverwritten) {
  ov::test::LogCapture log;
  write_config({{2, "tpl.xlsx", "B.xlsx", "Overwrite"}}, {{2, "Inclusions", "Cols", "T_Incl"}});
  std::ofstream("B.xlsx") << "the previous dashboard";
  const std::string inclusions = ov::read_text_file(INCLUSIONS_FILE_NAME);
  const std::string organizations = ov::read_text_file(ORGANIZATIONS_FILE_NAME);
  struct Case { const char* file; const char* content; std::string reason; };
  // Item numbers count from 1 and the first offender is the one named: in the first case item 1 is
  // a number, so the text, null and list after it go unmentioned. In the last case the input "[1,"
  // is three characters long, so the parser reports its unexpected end at column 4.
  const Case cases[] = {
      {INCLUSIONS_FILE_NAME, R"([1, "a", null, []])", "orvanel_inclusions.json: item 1 of the list is a number, not a record"},
      {ORGANIZATIONS_FILE_NAME, R"([{"id": "o1"}, "o2"])", "orvanel_organizations.json: item 2 of the list is a text, not a record"},
      {INCLUSIONS_FILE_NAME, R"({"P": {}})", "orvanel_inclusions.json: the file does not hold a list of records"},
      {ORGANIZATIONS_FILE_NAME, "[1,",
       "orvanel_organizations.json: [json.exception.parse_error.101] parse error at line 1, column 4: syntax error "
       "while parsing value - unexpected end of input; expected '[', '{', or a literal"},
  };
  for (const auto& c : cases) {
    // Opening for output truncates, so both files are put back whole and then one is spoiled. A
    // bad file left from the previous round could otherwise be the one reported.
    std::ofstream(INCLUSIONS_FILE_NAME) << inclusions;
    std::ofstream(ORGANIZATIONS_FILE_NAME) << organizations;
    std::ofstream(c.file) << c.content;
    auto outcome = export_excel_only(context, std::nullopt, std::nullopt, incl_map, org_map);
    EXPECT_EQ(outcome.end, ExportEnd::DataFilesUnreadable) << c.content;
    auto lines = texts();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "✗ Error: Could not load data files for Excel export") << c.content;
    EXPECT_EQ(lines.back(), "  " + c.reason);
    EXPECT_TRUE(log.has("ERROR - Error loading " + c.reason)) << c.content;

    auto normal = run_normal_mode_export(context, true, config_of({workbook(1, "B.xlsx")}, {table_fill(1)}), incl_map, org_map);
    EXPECT_EQ(normal.end, ExportEnd::DataFilesUnreadable) << c.content;
    // Normal mode prints one more line after the reason, hence the second last line here, where
    // Excel-only mode had the last.
    EXPECT_EQ(texts()[texts().size() - 2], "  " + c.reason);
    EXPECT_EQ(ov::read_text_file("B.xlsx"), "the previous dashboard") << c.content;
  }

  // An empty list passes the checks that a list with wrong items fails: the export runs, saves its
  // workbook and warns about the empty file.
  std::ofstream(INCLUSIONS_FILE_NAME) << "[]";
  std::ofstream(ORGANIZATIONS_FILE_NAME) << organizations;
  auto empty = run_normal_mode_export(context, true, config_of({workbook(1, "B.xlsx")}, {table_fill(1)}), incl_map, org_map);
  EXPECT_EQ(empty.end, ExportEnd::Ran);
  EXPECT_EQ(empty.workbooks.saved(), WorkbooksSaved::All);
  EXPECT_THAT(texts(), Contains("⚠ orvanel_inclusions.json holds an empty list: no records"));
}

// Walks through the two phases of a collection run. A yes to critical errors lets the run continue
// with the export switched off, unlike Excel-only mode, where a yes exports anyway.
TEST_F(ExportRun, CollectionRunPhases) {
  write_config({{2, "tpl.xlsx", "B.xlsx", "Overwrite"}}, {{2, "Variable", "{extract_date_time_utc}", "Nowhere"}});
  console.answer("y");
  auto state = run_export_configuration_phase(context, incl_map, org_map);
  ASSERT_TRUE(state);
  EXPECT_FALSE(state->excel_export_enabled);
  EXPECT_THAT(console.prompts(), ElementsAre("⚠ Critical configuration errors detected. Continue anyway?"));
  auto printed = texts().size();
  run_export_phase(context, *state, incl_map, org_map);
  EXPECT_EQ(texts().size(), printed);  // a disabled export shows nothing

  // No answer at the prompt counts as a no. The phase then returns nothing, which is different
  // from returning a state with the export disabled: the first aborts the run, the second lets it
  // go on.
  console.answer_no_answer();
  EXPECT_FALSE(run_export_configuration_phase(context, incl_map, org_map));
  EXPECT_EQ(texts().back(), "Aborted by user");

  write_config({{2, "tpl.xlsx", "B.xlsx", "Overwrite"}}, {{2, "Inclusions", "Cols", "T_Incl"}});
  auto good = run_export_configuration_phase(context, incl_map, org_map);
  ASSERT_TRUE(good);
  EXPECT_TRUE(good->excel_export_enabled);
  run_export_phase(context, *good, incl_map, org_map);
  EXPECT_TRUE(fs::exists(dir.path() / "B.xlsx"));
  EXPECT_THAT(texts().back(), ::testing::StartsWith("✓ Excel export completed successfully: 1/1"));
}

}  // namespace
}  // namespace ov::excel_export
