/*
 * Runs the collection against a fake study service, a scripted console and recording phases, then
 * checks the console lines, log, report and JSON files it leaves in a scratch folder; two tests
 * cover the thread-count prompt alone. The fixture prepares a run that succeeds, and a test
 * changes a hook, a phase or an option before calling run(). The fake phases write what they
 * received into calls, which shows how far the run got and in what order checks, writing and
 * export came. The fixture queues one console answer, so a second run in the same test brings its
 * own console, context and report.
 */
#include "dashboard/collection/collection_run.h"

#include <gtest/gtest.h>

#include "dashboard/collection/bar_format.h"
#include "dashboard/collection/collection_test_support.h"
#include "dashboard/collection/fake_study_service.h"
#include "dashboard/collection/organizations.h"
#include "dashboard/mapping/mapping_config.h"
#include "platform/concurrency/interruption.h"
#include "platform/console/recording_console.h"
#include "platform/json/json_file.h"

namespace ov {
namespace {

// Numbers count by value, not by length: "007" gives 7 and "0040" gives 40, while "000" is 0 and
// falls below the minimum. Signs, a leading space and non-ASCII digits are refused. The twenty
// nines exceed a 64-bit integer and must come back as nothing, not as an exception or a wrapped
// value.
TEST(ThreadCount, DigitsOnlyFromOneToForty) {
  struct Case {
    const char* answer;
    std::optional<int> threads;
  };
  const Case cases[] = {{"0", {}},  {"41", {}},  {"4a", {}},  {"", {}},   {"40", 40},  {"007", 7},
                        {"1", 1},   {" 5", {}},  {"+5", {}},  {"-3", {}}, {"0040", 40}, {"99999999999999999999", {}},
                        {"000", {}}, {"١٢", {}}};
  for (const auto& c : cases) EXPECT_EQ(parse_thread_count(c.answer), c.threads) << "'" << c.answer << "'";
}

TEST(ThreadCount, PromptRefusesUntilValidAndEnterGivesTwelve) {
  console::RecordingConsole console;
  // Three refused answers and one accepted make the four prompts and three warnings below.
  // parse_thread_count gives nothing for "", so the 12 has to come from the prompt's pre-filled
  // value.
  console.answer("0").answer("41").answer("4a").answer("");
  EXPECT_EQ(ask_thread_count(console), 12);
  EXPECT_EQ(console.prompts(), std::vector<std::string>(4, "Number of threads :"));
  // Each refusal says what is taken.
  auto texts = console.texts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "⚠ Number of threads: a whole number from 1 to 40"), 3);
  // No answer is not the same as an empty one: it raises an exception instead of taking the
  // default.
  console.answer_no_answer();
  EXPECT_THROW(ask_thread_count(console), ThreadCountError);
}

// Members are initialised in declaration order, before the constructor body, so run_context must
// stay below console, folder and interrupt, from which it is built. The phases that capture this
// read the members when they are called, so a test can still change quality_answer or a path after
// construction.
struct CollectionRunThreads : ::testing::Test {
  CollectionRunThreads() {
    options.excluded_centers = {"o-excluded"};
    // Nothing creates a file at this path, so a full run meets the missing-mapping case: it warns
    // and goes on without centre names.
    options.center_mapping_file = folder.file("ov_org_center_mapping.xlsx");
    options.inclusions_file = folder.file("orvanel_inclusions.json");
    options.organizations_file = folder.file("orvanel_organizations.json");

    service.organizations = Json::parse(R"([{"id": "o-excluded", "name": "Excluded"}, {"id": "o1", "name": "alpha"},
                                            {"id": "o2", "name": "Zeta"}, {"id": "o3", "name": "Big"}])");
    service.statistics["o1"] = {{"totalInclusions", 2}};
    service.statistics["o2"] = {{"totalInclusions", 2}};
    service.statistics["o3"] = {{"totalInclusions", 3}};
    service.inclusions["o1"] = Json::parse(R"([{"id": "a1", "pseudo": "A1", "date": "undefined"},
                                               {"id": "a2", "pseudo": "A2", "date": "05/03/2024"}])");
    // Equal dates force a tie, and the pseudonyms run against the ids: keeping the fetched order
    // would put Z1 before Z0, which the full run refuses.
    service.inclusions["o2"] = Json::parse(R"([{"id": "z1", "pseudo": "Z1", "date": "01/01/2024"},
                                               {"id": "z2", "pseudo": "Z0", "date": "01/01/2024"}])");
    // Sorted as text these dates would give B1, B2, B3 ("02", "1/", "31"); sorted as dates they
    // give B3, B2, B1, the order the full run expects.
    service.inclusions["o3"] = Json::parse(R"([{"id": "b1", "pseudo": "B1", "date": "02/02/2022"},
                                               {"id": "b2", "pseudo": "B2", "date": "1/2/2022"},
                                               {"id": "b3", "pseudo": "B3", "date": "31/12/2021"}])");
    console.answer("");  // thread count: the pre-filled 12

    phases.load_mapping_configuration = [this] { ++calls.load_mapping; };
    phases.inclusion_mapper = [] { return test::source_echo_mapper(); };
    phases.export_configuration = [this]() -> std::optional<excel_export::ExportPhaseState> {
      ++calls.export_configuration;
      // The true must reach export_files unchanged; that phase copies it into
      // calls.export_enabled.
      return excel_export::ExportPhaseState{std::nullopt, true};
    };
    phases.quality_checks = [this](const CompactJsonList& inclusions, const Json& organizations) {
      // The arguments are recorded before quality_error can throw. Looking for the inclusions file
      // at this moment is what shows that the checks come before the writing.
      calls.quality_inclusions = inclusions.to_json();
      calls.quality_organizations = organizations;
      calls.files_existed_at_checks = std::filesystem::exists(options.inclusions_file);
      if (quality_error) throw std::runtime_error(*quality_error);
      return quality_answer;
    };
    phases.export_files = [this](const excel_export::ExportPhaseState& state) {
      ++calls.export_files;
      calls.export_enabled = state.excel_export_enabled;
      calls.files_existed_at_export = std::filesystem::exists(options.organizations_file);
    };
  }

  void run() { run_collection(run_context, service, lab_pool, phases, options, report); }

  // With a null group the field is read from the item itself, otherwise from the sub-object of
  // that name.
  static std::vector<std::string> field(const Json& list, const char* group, const char* name) {
    std::vector<std::string> out;
    for (const auto& item : list) out.push_back(group ? item[group][name].get<std::string>() : item[name].get<std::string>());
    return out;
  }

  // True when neither file exists, so it does not suit a test that puts an earlier file in place;
  // such a test compares the contents instead.
  bool no_output_files() const {
    return !std::filesystem::exists(options.inclusions_file) && !std::filesystem::exists(options.organizations_file);
  }

  test::ScratchDir folder;
  test::LogCapture log;
  console::RecordingConsole console;
  std::stop_source interrupt;  // the operator's Ctrl-C
  RunContext run_context{console, folder.path(), interrupt.get_token()};
  test::FakeStudyService service;
  ThreadPool lab_pool{4};
  CollectionPhases phases;
  CollectionRunOptions options;
  RunReport report;
  bool quality_answer = true;
  std::optional<std::string> quality_error;
  struct {
    int load_mapping = 0, export_configuration = 0, export_files = 0;
    // The two files_existed flags start at the opposite of what the full run expects, so a phase
    // that was never called fails the test instead of passing by default.
    bool export_enabled = false, files_existed_at_checks = true, files_existed_at_export = false;
    Json quality_inclusions, quality_organizations;
  } calls;
};

TEST_F(CollectionRunThreads, FullRunWritesSortedFilesBetweenTheChecksAndTheExport) {
  run();
  // Blank lines count as entries, so a lost or added one fails the comparison. The elapsed-time
  // line varies and is checked apart, hence the + 1 and the end() - 1 below. The 7 is 2 + 2 + 3,
  // the counters of the organizations that were not excluded.
  const std::vector<std::string> expected = {
      "", "", "", "", "", "", "Mapping organizations to centers...",
      "⚠ Mapping file not found at: " + options.center_mapping_file.string() + ". Skipping center mapping.",
      "", "", "7 Inclusions in 3 Organizations...", "", "", "", "Sorting results...", "", "Writing files...",
      "✓ Data saved to JSON files", "", ""};
  auto texts = console.texts();
  ASSERT_EQ(texts.size(), expected.size() + 1) << console.output();
  EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.end() - 1), expected);
  // The prefix admits 0:00:00 to 0:00:09, so a run of ten seconds or more fails here.
  EXPECT_TRUE(texts.back().starts_with("Elapsed time : 0:00:0")) << texts.back();

  Json organizations = Json::parse(read_text_file(options.organizations_file));
  // The largest count comes first, so Big with 3 leads. Zeta and alpha tie at 2 and follow in byte
  // order, where capital Z precedes small a; a comparison ignoring case would swap them.
  EXPECT_EQ(field(organizations, nullptr, "name"), (std::vector<std::string>{"Big", "Zeta", "alpha"}));
  EXPECT_EQ(organizations[0]["patients_count"], 3);
  EXPECT_FALSE(organizations[0].contains("Center_Name"));
  Json inclusions = Json::parse(read_text_file(options.inclusions_file));
  // Dates ascend from 31/12/2021 to 05/03/2024, and A1, whose date is "undefined", comes last.
  EXPECT_EQ(field(inclusions, "Patient_Identification", "Pseudo"),
            (std::vector<std::string>{"B3", "B2", "B1", "Z0", "Z1", "A2", "A1"}));
  // Dumping the parsed list again must give the same text, which pins the file's formatting as
  // well as its content.
  EXPECT_EQ(read_text_file(options.inclusions_file), dump_json_text(inclusions));

  EXPECT_EQ(calls.load_mapping, 1);
  // The checks must receive the lists in their final order, equal to what is written afterwards.
  EXPECT_EQ(calls.quality_inclusions, inclusions);
  EXPECT_EQ(calls.quality_organizations, organizations);
  EXPECT_FALSE(calls.files_existed_at_checks);
  EXPECT_EQ(calls.export_files, 1);
  EXPECT_TRUE(calls.export_enabled);
  EXPECT_TRUE(calls.files_existed_at_export);

  EXPECT_EQ(report.centres, 3);
  EXPECT_EQ(report.patients, 7);
  // The report lists normalised absolute paths, so the paths of the options are brought to that
  // form before the comparison.
  auto absolute = [](const std::filesystem::path& p) { return std::filesystem::absolute(p).lexically_normal().string(); };
  EXPECT_EQ(report.files_written,
            (std::vector<std::string>{absolute(options.inclusions_file), absolute(options.organizations_file)}));
  std::vector<std::string> phase_names;
  for (const auto& phase : report.phases) phase_names.push_back(phase.name);
  EXPECT_EQ(phase_names, (std::vector<std::string>{"login", "configuration", "organizations", "collection", "checks",
                                                   "writing", "export"}));
  EXPECT_EQ(report.exit_status(), exit_code(ExitStatus::Done));
}

TEST_F(CollectionRunThreads, PatientsWrittenWithoutSomeOfTheirDataAreCountedAndShownAfterTheSave) {
  // b1: laboratory failed outright; b2: laboratory and questionnaires
  // ignored; z1: record ignored. Every patient is written all the same.
  service.request_hook = [](const Json& tube) -> std::optional<Json> {
    // The two ways of losing laboratory data are counted apart: an exception goes to
    // laboratory_failed, an empty result to the ignored count under the name of the call.
    if (tube == "T-b1") throw std::runtime_error("Persistent error in get_request_by_tube_id (stopped by user)");
    if (tube == "T-b2") return std::nullopt;
    return Json{{"tube", tube}};
  };
  service.questionnaires_hook = [](const Json& patient) -> std::optional<Json> {
    if (patient == "b2") return std::nullopt;
    return Json::object();
  };
  service.record_hook = [](const Json& patient) -> std::optional<Json> {
    // Without a record z1 adds nothing to the laboratory counts: the single ignored
    // get_request_by_tube_id is that of b2.
    if (patient == "z1") return std::nullopt;
    return test::FakeStudyService::record_with_tube(patient);
  };
  run();

  Json written = Json::parse(read_text_file(options.inclusions_file));
  EXPECT_EQ(written.size(), 7u);
  EXPECT_EQ(report.data_gaps.laboratory_failed, 1);
  EXPECT_EQ(report.data_gaps.ignored,
            (std::map<std::string, std::int64_t>{{"get_all_questionnaires_by_patient", 1},
                                                 {"get_record_by_patient_id", 1},
                                                 {"get_request_by_tube_id", 1}}));
  // The files are saved with all seven patients, yet the gaps still turn the exit status to
  // Critical.
  EXPECT_EQ(report.exit_status(), exit_code(ExitStatus::Critical));
  auto texts = console.texts();
  auto saved = std::find(texts.begin(), texts.end(), "✓ Data saved to JSON files");
  ASSERT_NE(saved, texts.end()) << console.output();
  // The gap lines directly follow the save line: the outright failure first, then the ignored
  // calls in the alphabetical order of the map's keys.
  const std::vector<std::string> gap_lines(saved + 1, saved + 5);
  EXPECT_EQ(gap_lines,
            (std::vector<std::string>{
                "⚠ 1 patient written without their laboratory data (the laboratory service failed for them; see "
                "dashboard.log)",
                "⚠ 1 patient written without their questionnaires (get_all_questionnaires_by_patient was ignored at "
                "the operator's choice; see dashboard.log)",
                "⚠ 1 patient written without their record (get_record_by_patient_id was ignored at the operator's "
                "choice; see dashboard.log)",
                "⚠ 1 patient written without their laboratory data (get_request_by_tube_id was ignored at the "
                "operator's choice; see dashboard.log)"}));
  // Ignored calls leave no ERROR entry, so the exception for b1 is the one message expected.
  EXPECT_EQ(log.messages("ERROR"),
            std::vector<std::string>{"Error fetching request data for patient b1: Persistent error in "
                                     "get_request_by_tube_id (stopped by user)"});
}

TEST_F(CollectionRunThreads, ARunWithAllItsDataHasNoGaps) {
  run();
  EXPECT_FALSE(report.data_gaps.any());
  EXPECT_EQ(report.exit_status(), exit_code(ExitStatus::Done));
}

TEST_F(CollectionRunThreads, LoginErrorsAskAgainAndExitEndsQuietly) {
  // Error leads to another login and Exit ends the run by a plain return, before the thread-count
  // prompt and the mapping configuration. The answer queued by the fixture stays unused.
  service.login_results = {LoginResult::Error, LoginResult::Error, LoginResult::Exit};
  run();
  EXPECT_EQ(service.login_calls, 3);
  EXPECT_EQ(console.texts(), std::vector<std::string>{""});
  EXPECT_TRUE(console.prompts().empty());
  EXPECT_EQ(calls.load_mapping, 0);
}

TEST_F(CollectionRunThreads, RunEndsWhenTheExportConfigurationPhaseStopsIt) {
  // An empty optional, unlike a state with the export disabled, ends the run before the
  // organizations are mapped.
  phases.export_configuration = [] { return std::optional<excel_export::ExportPhaseState>(); };
  run();
  EXPECT_FALSE(console.has_line("Mapping organizations to centers..."));
  EXPECT_TRUE(no_output_files());
  EXPECT_EQ(report.exit_status(), exit_code(ExitStatus::Critical));
}

TEST_F(CollectionRunThreads, ThreadCountWithoutAnswerAndConfigurationErrorsLeaveTheRun) {
  // A separate console is needed because the fixture's own already holds a valid answer, which the
  // second half of the test uses to get past the prompt.
  console::RecordingConsole silent;
  silent.answer_no_answer();
  RunContext silent_run(silent, folder.path());
  RunReport silent_report;
  EXPECT_THROW(run_collection(silent_run, service, lab_pool, phases, options, silent_report), ThreadCountError);
  phases.load_mapping_configuration = [] { throw ConfigurationError("Mapping file not found"); };
  EXPECT_THROW(run(), ConfigurationError);
  EXPECT_TRUE(no_output_files());
}

TEST_F(CollectionRunThreads, NoOrganizationLeftWritesEmptyLists) {
  // With its one organization excluded the run still goes through to the writing, and both files
  // hold an empty list rather than being left out.
  service.organizations = Json::parse(R"([{"id": "o-excluded", "name": "Excluded"}])");
  run();
  EXPECT_TRUE(console.has_line("0 Inclusions in 0 Organizations..."));
  EXPECT_EQ(read_text_file(options.inclusions_file), "[]");
  EXPECT_EQ(read_text_file(options.organizations_file), "[]");
}

TEST_F(CollectionRunThreads, SkippedOrganizationListEndsTheRun) {
  // A list that was never obtained is an error, unlike the empty list of the previous test: the
  // run must not write files as if there were no organizations.
  service.organizations = std::nullopt;
  EXPECT_THROW(run(), OrganizationError);
  EXPECT_TRUE(no_output_files());
}

TEST_F(CollectionRunThreads, AFailedCounterTaskStopsTheRunBeforeAnyFile) {
  service.statistics_hook = [](const Json& id) -> std::optional<Json> {
    // One failing counter out of three is enough: the exception leaves the run after a blank line
    // and a critical line have been shown.
    if (id == "o2") throw std::runtime_error("Persistent error in _get_organization_statistics (stopped by user)");
    return Json{{"totalInclusions", 1}};
  };
  EXPECT_THROW(run(), std::runtime_error);
  auto texts = console.texts();
  // Guards the size() - 2 index below, which would wrap around on a shorter list.
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[texts.size() - 2], "");
  EXPECT_EQ(texts.back(),
            "CRITICAL ERROR while fetching counters: Persistent error in _get_organization_statistics (stopped by user)");
  EXPECT_EQ(console.lines().back().style, console::Style::Critical);
  EXPECT_TRUE(no_output_files());
}

TEST_F(CollectionRunThreads, AFailedWorkerStopsThePoolWithTheFrenchReport) {
  // The other organizations return empty pages, so the failure comes from Zeta alone. A skipped
  // page must not pass for an empty one, or its patients would silently be missing from the files.
  service.inclusions_hook = [](const Json& id, int, int) -> std::optional<Json> {
    if (id == "o2") return std::nullopt;  // the operator skipped the page
    return Json::array();
  };
  EXPECT_THROW(run(), OrganizationError);
  const std::string message = "No inclusions list for organization 'Zeta' (page 1 was skipped)";
  auto texts = console.texts();
  ASSERT_GE(texts.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(texts.end() - 5, texts.end()),
            (std::vector<std::string>{"", "ERREUR CRITIQUE dans un thread de traitement, arrêt du processus:",
                                      "Exception: " + message, "Traceback original du worker:",
                                      "Signal d'arrêt envoyé au pool principal avec tentative d'annulation des "
                                      "tâches en attente..."}));
  // The console lines carry the message alone; the error stream gets a single entry that also
  // names the exception type.
  ASSERT_EQ(console.error_stream().size(), 1u);
  EXPECT_NE(console.error_stream()[0].find("ov::OrganizationError: " + message), std::string::npos);
  EXPECT_TRUE(log.has("CRITICAL - Arrêt dû à une exception critique dans un worker: " + message));
  EXPECT_TRUE(no_output_files());
  EXPECT_EQ(calls.export_files, 0);
}

TEST_F(CollectionRunThreads, UnwritableInclusionsFileLeavesTheOrganizationsFileAlone) {
  write_json_file(options.organizations_file, Json::array({"previous"}));
  // The parent folder does not exist, so opening the file for writing fails. The inclusions are
  // written first, which is why the earlier organizations file must survive.
  options.inclusions_file = folder.file("missing-folder") / "orvanel_inclusions.json";
  run();
  auto texts = console.texts();
  auto error_line = std::find_if(texts.begin(), texts.end(),
                                 [](const std::string& t) { return t.starts_with("Error while writing json file : "); });
  ASSERT_NE(error_line, texts.end()) << console.output();
  EXPECT_NE(error_line->find("orvanel_inclusions.json"), std::string::npos);
  EXPECT_TRUE(log.has_line_starting("CRITICAL - Error while writing json file : "));
  EXPECT_EQ(read_text_file(options.organizations_file), dump_json_text(Json::array({"previous"})));
  EXPECT_FALSE(console.has_line("✓ Data saved to JSON files"));
  EXPECT_EQ(calls.export_files, 0);
  // The write error is reported inside the run, which then returns normally with its blank line
  // and elapsed time; the failure shows in the exit status.
  EXPECT_EQ(texts[texts.size() - 2], "");
  EXPECT_TRUE(texts.back().starts_with("Elapsed time : "));
  EXPECT_TRUE(report.files_written.empty());
  EXPECT_EQ(report.exit_status(), exit_code(ExitStatus::Error));
}

TEST_F(CollectionRunThreads, QualityPhaseCanEndTheRunOrFailUnderTheWritingGuard) {
  // A refusal by the checks marks the report as declined and gives Critical, whereas the exception
  // in the second half gives Error. Both end with the elapsed-time line.
  quality_answer = false;
  run();
  auto texts = console.texts();
  EXPECT_EQ(texts[texts.size() - 2], "");
  EXPECT_TRUE(texts.back().starts_with("Elapsed time : "));
  EXPECT_FALSE(console.has_line("Writing files..."));
  EXPECT_TRUE(no_output_files());
  EXPECT_EQ(calls.export_files, 0);
  EXPECT_TRUE(report.declined);
  EXPECT_EQ(report.exit_status(), exit_code(ExitStatus::Critical));

  console::RecordingConsole second;
  second.answer("");
  // quality_answer is still false here, but the fake phase throws before it reaches that answer.
  quality_error = "Regression rules unreadable";
  RunReport second_report;
  RunContext second_run(second, folder.path());
  run_collection(second_run, service, lab_pool, phases, options, second_report);
  EXPECT_EQ(second_report.exit_status(), exit_code(ExitStatus::Error));
  // The prefix speaks of writing although the checks failed: errors from both steps are reported
  // by the same guard.
  EXPECT_TRUE(second.has_line("Error while writing json file : Regression rules unreadable"));
  EXPECT_TRUE(second.texts().back().starts_with("Elapsed time : "));
  EXPECT_TRUE(no_output_files());
}

// Ctrl-C in the middle of the collection: the run stops there, the pools are
// cancelled, the files of the previous run stay byte for byte, and no patient
// is reported as failed.
TEST_F(CollectionRunThreads, InterruptDuringTheCollectionWritesNothing) {
  write_json_file(options.inclusions_file, Json::array({"previous run"}));
  const std::string previous = read_text_file(options.inclusions_file);
  // The hook asks for the stop but still returns a valid record, so the run has to notice the
  // request itself; no failing call ends it.
  service.record_hook = [this](const Json& patient_id) -> std::optional<Json> {
    interrupt.request_stop();  // while the first patient is being fetched
    return test::FakeStudyService::record_with_tube(patient_id);
  };
  try {
    run();
    FAIL() << "the run went on after the interrupt";
  } catch (const Interrupted& interrupted) {
    // The test catches the exception by hand to compare its text, which names the phase that was
    // stopped. Here what is a data member, not a function.
    EXPECT_EQ(interrupted.what, "Collection interrupted: nothing was written.");
  }
  EXPECT_EQ(read_text_file(options.inclusions_file), previous);
  EXPECT_FALSE(std::filesystem::exists(options.organizations_file));
  EXPECT_FALSE(console.has_line("Sorting results..."));
  EXPECT_EQ(calls.export_files, 0);
  EXPECT_FALSE(log.has_line_starting("ERROR - Error fetching request data"));
  EXPECT_FALSE(log.has_line_starting("CRITICAL - Arrêt dû à une exception critique dans un worker"));
  // Seven requests would mean that every patient had gone through to the laboratory step despite
  // the stop.
  EXPECT_LT(service.tube_requests.size(), 7u);  // the last patients were never fetched
}

TEST_F(CollectionRunThreads, InterruptAtTheQualityQuestionOrDuringTheExportSaysWhere) {
  phases.quality_checks = [this](const CompactJsonList&, const Json&) {
    interrupt.request_stop();  // Ctrl-C while the go/no-go question waits
    // The checks answer yes, so the stop request alone must keep the files from being written.
    return true;
  };
  try {
    run();
    FAIL() << "the run wrote after the interrupt";
  } catch (const Interrupted& interrupted) {
    EXPECT_EQ(interrupted.what, "Quality checks interrupted: nothing was written.");
  }
  EXPECT_TRUE(no_output_files());

  console::RecordingConsole second;
  second.answer("");
  // A stop request cannot be withdrawn, so the second run needs a stop source and a context of its
  // own.
  std::stop_source in_export;
  RunContext second_run(second, folder.path(), in_export.get_token());
  RunReport second_report;
  phases.quality_checks = [](const CompactJsonList&, const Json&) { return true; };
  // By the time this phase is called the JSON files are saved, so the message must speak of the
  // data files and not claim that nothing was written.
  phases.export_files = [&in_export](const excel_export::ExportPhaseState&) { in_export.request_stop(); };
  try {
    run_collection(second_run, service, lab_pool, phases, options, second_report);
    FAIL() << "no interruption reported";
  } catch (const Interrupted& interrupted) {
    EXPECT_TRUE(interrupted.what.starts_with("Excel export interrupted: the data files")) << interrupted.what;
  }
  EXPECT_TRUE(std::filesystem::exists(options.organizations_file));
  // An interrupted run leaves by exception and does not end on the elapsed-time line, even when
  // its files were saved.
  EXPECT_FALSE(second.texts().back().starts_with("Elapsed time : "));
}

}  // namespace
}  // namespace ov
