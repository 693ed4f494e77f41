// The collection run through the real program against the stand-in services:
// a run under injected faults (status failures, dropped connections, expiring
// tokens) writes exactly the files of a run without them; unattended runs end
// with the status and the summary file that a scheduler reads.
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/json/json_file.h"
#include "program_runner.h"
#include "study_server_fixture.h"

namespace {

namespace fs = std::filesystem;
using ov::Json;

// Servers and run folders in these tests share this one password, so a login succeeds unless a
// test changes the folder's settings. The leak checks also search output, summaries and logs for
// this exact text.
const char* kCollectionRunPassword = "throwaway-collection-test";

// Fixes the password argument so that a folder cannot disagree with the server it is prepared for.
// A server passed here must have been started with options.password set to the same constant.
fs::path prepare_run_folder(const std::string& name, const ov::test::StudyServer& server) {
  return ov::test::prepare_run_folder(name, server, kCollectionRunPassword);
}

// Standard input is thirty empty lines and nothing more, so a prompt beyond the thirtieth would
// meet the end of input instead of a default.
ov::test::RunResult run_collection(const fs::path& dir) {
  // Enter at every prompt: login defaults, 12 threads, every question's default.
  return ov::test::run_program({OV_PROGRAM}, dir, std::string(30, '\n'));
}

TEST(E2eCollectionRun, FaultsOnTheWayLeaveTheFilesByteIdenticalToAFaultFreeRun) {
  auto server_dir = ov::test::fresh_folder("collection_server");
  ov::test::StudyServerOptions options;
  options.password = kCollectionRunPassword;
  ov::test::StudyServer server(server_dir, options);

  // The fault-free run comes first because both runs use one server and the faults are switched on
  // between them. Sharing the server also means that both runs read the same study.
  auto clean_dir = prepare_run_folder("collection_clean", server);
  auto clean = run_collection(clean_dir);
  // An ASSERT, because the files of this run are the reference for the comparison at the end;
  // without them the rest would compare nothing useful.
  ASSERT_EQ(clean.exit_code, 0) << clean.out << clean.err;
  ASSERT_TRUE(fs::exists(clean_dir / "orvanel_inclusions.json")) << clean.out;

  // Each rule has a count, so its fault ends after a few requests and the run can still succeed by
  // trying again: the first rule answers 503 three times, the second drops two connections.
  server.control(Json::parse(R"({"token_max_uses": 25, "rules": [
      {"service": "rc", "endpoint": "/api/records/byPatient", "action": "status", "status": 503, "count": 3},
      {"service": "rc", "endpoint": "/api/surveys/filter/with-answers", "action": "drop", "count": 2},
      {"service": "gdd", "endpoint": "/api/requests", "action": "status", "status": 502, "count": 2},
      {"service": "rc", "endpoint": "/api/inclusions/search", "action": "drop", "count": 1}]})"));
  auto faulty_dir = prepare_run_folder("collection_faulty", server);
  auto faulty = run_collection(faulty_dir);
  ASSERT_EQ(faulty.exit_code, 0) << faulty.out << faulty.err;

  // An empty object changes no setting here; the call is made for the state it returns, which
  // lists the rules with the number of times each one fired.
  auto state = server.control(Json::object());
  // Without this check the test could pass for nothing: if the program no longer called one of
  // these endpoints, its fault would never happen and the files would match anyway. A rule with no
  // "fired" entry counts as 0 and fails.
  for (const auto& rule : state["rules"]) EXPECT_GT(rule.value("fired", 0), 0) << rule.dump();
  std::string log = ov::read_text_file(faulty_dir / "dashboard.log");
  EXPECT_NE(log.find("WARNING"), std::string::npos) << "the failed attempts should be logged";
  // Retries and new logins write to this log, so it is searched for the password after a run that
  // went through them.
  EXPECT_EQ(log.find(kCollectionRunPassword), std::string::npos);

  // The raw text is compared, not the parsed JSON, so a change in record order, key order or
  // number format fails too.
  for (const char* file : {"orvanel_inclusions.json", "orvanel_organizations.json"})
    EXPECT_EQ(ov::read_text_file(clean_dir / file), ov::read_text_file(faulty_dir / file)) << file;
}

// One centre holds half the patients: the patients of all centres are
// shared among the workers, and the files come out byte for byte as a run
// with one thread writes them.
TEST(E2eCollectionRun, AnUnevenStudyGivesTheFilesOfAOneThreadRun) {
  auto server_dir = ov::test::fresh_folder("uneven_server");
  ov::test::StudyServerOptions options;
  options.password = kCollectionRunPassword;
  options.size = 8;
  // These arguments make the uneven study: with equal centres, sharing work by centre and sharing
  // it by patient would be hard to tell apart.
  options.extra_args = {"--one-centre-half", "--max-centre-patients", "8"};
  ov::test::StudyServer server(server_dir, options);

  // The one-thread run serves as the reference, since with a single worker the order of the
  // results cannot depend on how threads are scheduled.
  auto one_dir = prepare_run_folder("uneven_one_thread", server);
  // Login defaults, one thread, then every question's default.
  auto one = ov::test::run_program({OV_PROGRAM}, one_dir, "\n\n1\n" + std::string(30, '\n'));
  ASSERT_EQ(one.exit_code, 0) << one.out << one.err;
  auto many_dir = prepare_run_folder("uneven_twelve_threads", server);
  // This is the same server and study, but run_collection accepts the default of twelve threads,
  // so the thread count is what differs between the two folders.
  auto many = run_collection(many_dir);
  ASSERT_EQ(many.exit_code, 0) << many.out << many.err;

  const auto inclusions = ov::read_text_file(one_dir / "orvanel_inclusions.json");
  // Comparing the two runs with each other would miss a patient that both of them lost, so the
  // count is also held against what the server says it serves.
  EXPECT_EQ(Json::parse(inclusions).size(), server.expected()["patients"].size());
  for (const char* file : {"orvanel_inclusions.json", "orvanel_organizations.json"})
    EXPECT_EQ(ov::read_text_file(one_dir / file), ov::read_text_file(many_dir / file)) << file;
}

}  // namespace

namespace {

// The flags are added after --no-input, in the order given. With none, the run uses the program's
// own unattended defaults, such as answering No when the checks are critical.
ov::test::RunResult run_unattended(const fs::path& dir, std::vector<std::string> flags = {}) {
  std::vector<std::string> args = {OV_PROGRAM, "--no-input"};
  args.insert(args.end(), flags.begin(), flags.end());
  return ov::test::run_program(args, dir, "");  // nothing on standard input
}

// Gives the form in which the summary lists its files. lexically_normal removes "." and ".." by
// text alone, so links on the disk are not resolved and the file need not exist.
std::string absolute_text(const fs::path& path) { return fs::absolute(path).lexically_normal().string(); }

TEST(E2eUnattendedRun, ACleanRunEndsZeroWithItsSummary) {
  auto server_dir = ov::test::fresh_folder("unattended_server");
  ov::test::StudyServerOptions options;
  options.password = kCollectionRunPassword;
  ov::test::StudyServer server(server_dir, options);

  auto dir = prepare_run_folder("unattended_clean", server);
  auto result = run_unattended(dir);
  ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
  // Nobody is there to press Enter, so a run that still showed this prompt could keep a scheduler
  // waiting.
  EXPECT_EQ(result.out.find("Press Enter to exit..."), std::string::npos);
  EXPECT_NE(result.out.find("═══ Run summary ═══"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find(kCollectionRunPassword), std::string::npos);

  // The text is read once and used twice, first searched for the password and then parsed, so both
  // checks see the same bytes.
  std::string summary_text = ov::read_text_file(dir / "ov_dashboard_run.json");
  EXPECT_EQ(summary_text.find(kCollectionRunPassword), std::string::npos);
  Json summary = Json::parse(summary_text);
  Json inclusions = ov::read_json_file(dir / "orvanel_inclusions.json");
  EXPECT_EQ(summary["mode"], "collection");
  EXPECT_EQ(summary["exit_status"], 0);
  // The summary's counts are compared with the files written by the same run, so the two cannot
  // drift apart unnoticed.
  EXPECT_EQ(summary["centres"], ov::read_json_file(dir / "orvanel_organizations.json").size());
  EXPECT_EQ(summary["patients"], inclusions.size());
  // A first run: nothing earlier to compare with, and the verdict says so.
  EXPECT_EQ(summary["checks"], "passed, non-regression skipped");
  EXPECT_EQ(summary["non_regression"], "skipped (no earlier file 'orvanel_inclusions.json')");
  // The braces build a JSON array of two strings; nlohmann would build an object only if each
  // element were itself a pair starting with a string. The order counts as well: inclusions first,
  // organizations second.
  EXPECT_EQ(summary["files_written"], (Json{absolute_text(dir / "orvanel_inclusions.json"),
                                            absolute_text(dir / "orvanel_organizations.json")}));
  EXPECT_EQ(summary["workbooks"]["created"].size(), 2u) << summary.dump(2);
  for (const auto& workbook : summary["workbooks"]["created"])
    EXPECT_TRUE(fs::is_regular_file(workbook.get<std::string>())) << workbook;
  EXPECT_TRUE(summary["workbooks"]["failed"].empty());
  // The names are collected into a list and compared whole, so a missing, extra or reordered phase
  // fails, not just an unknown one.
  std::vector<std::string> phases;
  for (const auto& phase : summary["phases"]) phases.push_back(phase["name"]);
  EXPECT_EQ(phases, (std::vector<std::string>{"login", "configuration", "organizations", "collection", "checks",
                                              "writing", "export"}));

  // A workbook that cannot be saved (a folder stands at its name, for any
  // date the run may use) ends the run with status 3.
  auto failing_dir = prepare_run_folder("unattended_workbook_fails", server);
  // The workbook's name holds the day of the run. Yesterday, today and tomorrow in UTC cover a run
  // that uses local time, where the date differs from UTC by at most one day, and a run that
  // crosses midnight.
  for (int day = -1; day <= 1; ++day) {
    auto when = std::chrono::system_clock::now() + std::chrono::hours(24 * day);
    std::time_t t = std::chrono::system_clock::to_time_t(when);
    char name[64];
    std::strftime(name, sizeof name, "Orvanel_Dashboard_Extended_%Y%m%d.xlsx", std::gmtime(&t));
    // The inner folder "blocked" keeps the outer one from being empty, so a plain remove of that
    // name, or a rename of a file over it, fails as well as opening it for writing.
    fs::create_directories(failing_dir / name / "blocked");
  }
  auto failing = run_unattended(failing_dir);
  EXPECT_EQ(failing.exit_code, 3) << failing.out;
  Json failed_summary = ov::read_json_file(failing_dir / "ov_dashboard_run.json");
  EXPECT_EQ(failed_summary["exit_status"], 3);
  // The size must be asserted before element 0 is read: on a non-const Json array, indexing past
  // the end would add a null element instead of failing. It also shows that one workbook failing
  // leaves the other one to be created.
  ASSERT_EQ(failed_summary["workbooks"]["failed"].size(), 1u) << failed_summary.dump(2);
  // rfind with position 0 tests for a prefix. The rest of the name is the date, which this test
  // does not know for certain.
  EXPECT_EQ(failed_summary["workbooks"]["failed"][0].get<std::string>().rfind("Orvanel_Dashboard_Extended_", 0), 0u);
  EXPECT_EQ(failed_summary["workbooks"]["created"].size(), 1u);

  // A login refused unattended is not asked again: the run stops at once.
  auto refused_dir = prepare_run_folder("unattended_login_refused", server);
  // The settings are read back and one key is replaced, so the folder stays valid in all other
  // respects and the login is the one thing that can fail.
  Json settings = ov::read_json_file(refused_dir / "ov_dashboard_settings.json");
  settings["DEFAULT_PASSWORD"] = "not-the-password";
  ov::write_json_file(refused_dir / "ov_dashboard_settings.json", settings);
  auto refused = run_unattended(refused_dir);
  EXPECT_EQ(refused.exit_code, 1) << refused.out;
  EXPECT_NE(refused.out.find("Le script s'est arrêté à cause d'une erreur : No operator to answer \"login :\" again"),
            std::string::npos)
      << refused.out;
  // The summary file is written even when the run stops on an error, so a scheduler can read the
  // reason from the same place as after a good run.
  EXPECT_EQ(ov::read_json_file(refused_dir / "ov_dashboard_run.json")["error"], true);
}

// A laboratory answer that is an HTML page with status 200 cannot be read:
// the patient is written without its laboratory data, and the run says so.
TEST(E2eUnattendedRun, APatientWrittenWithoutItsLaboratoryDataIsAKnownGap) {
  auto server_dir = ov::test::fresh_folder("unattended_gap_server");
  ov::test::StudyServerOptions options;
  options.password = kCollectionRunPassword;
  ov::test::StudyServer server(server_dir, options);
  // Kept as a const copy because it is used twice: to choose the patient before the run and to
  // count the patients after it.
  const Json expected = server.expected();
  std::string tube;
  for (const auto& patient : expected["patients"]) {
    // The patient must have a tube in the record and a laboratory request, otherwise the data
    // would be missing without any fault. The id must hold no slash because it is put unescaped
    // into the endpoint path below.
    if (patient["tubeInRecord"] == "present" && !patient["requestMissing"].get<bool>() &&
        patient["tubeId"].get<std::string>().find('/') == std::string::npos) {
      tube = patient["tubeId"];
      break;
    }
  }
  // With no such patient the rule below would name a path without an id, and the run would meet no
  // fault at all.
  ASSERT_FALSE(tube.empty());
  // Json::array is spelled out so that the single rule stays inside a list; the inner braces,
  // being pairs that start with a string, become an object.
  server.control(Json{{"rules", Json::array({Json{{"service", "gdd"},
                                                  {"endpoint", "/api/requests/by-tube-id/" + tube},
                                                  {"action", "not_json"}}})}});

  auto dir = prepare_run_folder("unattended_gap", server);
  auto result = run_unattended(dir);
  // Status 2 here goes together with written files: the data was saved, but a person should look
  // at it. The run without gaps ends with 0.
  EXPECT_EQ(result.exit_code, 2) << result.out;
  EXPECT_NE(result.out.find("✓ Data saved to JSON files\n⚠ 1 patient written without their laboratory data (the "
                            "laboratory service failed for them; see dashboard.log)\n"),
            std::string::npos)
      << result.out;
  Json summary = ov::read_json_file(dir / "ov_dashboard_run.json");
  EXPECT_EQ(summary["exit_status"], 2);
  EXPECT_EQ(summary["checks"], "passed, non-regression skipped, data incomplete");
  // The whole object is compared, so a second failed patient or any entry under "ignored" would
  // fail the test too.
  EXPECT_EQ(summary["data_gaps"], Json::parse(R"({"laboratory_failed": 1, "ignored": {}})"));
  EXPECT_EQ(summary["files_written"].size(), 2u);
  // The patient whose laboratory answer failed must still be in the file, so the count is the full
  // study and not one less.
  EXPECT_EQ(ov::read_json_file(dir / "orvanel_inclusions.json").size(), expected["patients"].size());
  std::string log = ov::read_text_file(dir / "dashboard.log");
  EXPECT_NE(log.find(" - ERROR - Error fetching request data for patient "), std::string::npos) << log;
}

// The services' token store restarts once the run has logged in: every
// refresh is refused, and the run logs in again with its login and goes on.
TEST(E2eUnattendedRun, ARunWhoseSessionTheServicesForgotLogsInAgainAndGoesOn) {
  auto server_dir = ov::test::fresh_folder("unattended_forgotten_server");
  ov::test::StudyServerOptions options;
  options.password = kCollectionRunPassword;
  ov::test::StudyServer server(server_dir, options);
  auto clean_dir = prepare_run_folder("unattended_remembered", server);
  // This run supplies the reference files and must finish before the delay and the forgotten
  // tokens are set up on the same server.
  ASSERT_EQ(run_unattended(clean_dir).exit_code, 0);

  // The organization list waits long enough for the store to be forgotten
  // after the login and before the list's token is checked.
  server.control(Json::parse(R"({"rules": [{"endpoint": "/api/inclusions/getAllOrganizations",
                                             "action": "latency", "latency_ms": 1500, "count": 1}]})"));
  // The run above also asked for the organization list. If its requests stayed recorded, the
  // watching thread would see one at once and forget the tokens before the second run had logged
  // in, and the login counts below would include the first run's.
  server.clear_requests();
  // Set by the watching thread and read by the test, hence atomic. It becomes true after the
  // control call has returned, so true means that the tokens are really gone.
  std::atomic<bool> forgotten{false};
  // The thread holds references to the server and the flag, so it must be joined before either
  // goes out of scope.
  std::thread restart([&] {
    // The limit ends the thread even if the request never comes: 500 rounds of 20 ms are at least
    // 10 seconds, which must cover preparing the folder, starting the program and logging in. Once
    // the request is there, its 1500 ms delay leaves room for many rounds.
    for (int i = 0; i < 500 && !forgotten; ++i) {
      if (!ov::test::requests_to(server.requests(), "/api/inclusions/getAllOrganizations").empty()) {
        server.control(Json{{"forget_tokens", true}});
        forgotten = true;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
  });
  auto dir = prepare_run_folder("unattended_forgotten", server);
  auto result = run_unattended(dir);
  // The join must come before the first ASSERT. A failed ASSERT returns from the test, and
  // destroying a thread that is still joinable ends the whole test program.
  restart.join();
  ASSERT_TRUE(forgotten);
  EXPECT_EQ(result.exit_code, 0) << result.out;

  auto recorded = server.requests();
  // Two logins are expected: the one at the start and the one after the refused refresh. One would
  // mean that the session was never lost, three or more that the run kept logging in.
  EXPECT_EQ(ov::test::requests_to(recorded, "/api/auth/kelvora-pro/login").size(), 2u);
  EXPECT_EQ(ov::test::requests_to(recorded, "/api/auth/config-token").size(), 2u);
  std::string log = ov::read_text_file(dir / "dashboard.log");
  EXPECT_NE(log.find(" - WARNING - The session was refused at its refresh (401 Unauthorized): logging in again "
                     "with the run's login\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(" - WARNING - Logged in again: the run goes on with a new token pair\n"), std::string::npos);
  EXPECT_EQ(log.find("Persistent error in refresh_token"), std::string::npos);
  EXPECT_EQ(log.find(kCollectionRunPassword), std::string::npos);
  for (const char* file : {"orvanel_inclusions.json", "orvanel_organizations.json"})
    EXPECT_EQ(ov::read_text_file(clean_dir / file), ov::read_text_file(dir / file)) << file;
}

// A rate limit that says when to come back: the next attempt waits at
// least that long (and at most a fifth longer), not the policy's 1 s.
TEST(E2eUnattendedRun, ARateLimitsRetryAfterSetsThePaceOfTheNextAttempt) {
  auto server_dir = ov::test::fresh_folder("unattended_rate_limit_server");
  ov::test::StudyServerOptions options;
  options.password = kCollectionRunPassword;
  ov::test::StudyServer server(server_dir, options);
  // With a count of 1 the limit hits the first request alone, so the second attempt shows the
  // pause without a further fault.
  server.control(Json::parse(R"({"rules": [{"endpoint": "/api/inclusions/getAllOrganizations", "status": 429,
                                             "count": 1, "headers": {"Retry-After": "2"}}]})"));
  auto dir = prepare_run_folder("unattended_rate_limit", server);
  auto result = run_unattended(dir);
  EXPECT_EQ(result.exit_code, 0) << result.out;

  auto lists = ov::test::requests_to(server.requests(), "/api/inclusions/getAllOrganizations");
  // Exactly two requests are needed for the subtraction below to measure one pause; a third would
  // mean that another attempt had failed.
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[0]["status"], 429);
  EXPECT_EQ(lists[1]["status"], 200);
  const double waited_ms = lists[1]["at_ms"].get<double>() - lists[0]["at_ms"].get<double>();
  // The lower bound is the header's 2 seconds. A pause of 1 second by the policy would fail here
  // even with a slow exchange of several hundred milliseconds.
  EXPECT_GE(waited_ms, 2000);
  // The upper bound is 2000 ms plus a fifth, 2400 ms, with 1000 ms more for the request itself on
  // a slow machine.
  EXPECT_LT(waited_ms, 2400 + 1000) << "the pause and one exchange";
  std::string log = ov::read_text_file(dir / "dashboard.log");
  EXPECT_NE(log.find(" - WARNING - Error in get_all_organizations (Attempt 1): 429 Client Error: Too Many Requests "
                     "for url: "),
            std::string::npos)
      << log;
}

TEST(E2eUnattendedRun, CriticalChecksStopBeforeWritingUnlessToldToWrite) {
  auto server_dir = ov::test::fresh_folder("unattended_mismatch_server");
  ov::test::StudyServerOptions options;
  options.password = kCollectionRunPassword;
  options.extra_args = {"--stats-mismatch", "1"};
  ov::test::StudyServer server(server_dir, options);

  auto dir = prepare_run_folder("unattended_critical", server);
  auto stopped = run_unattended(dir);
  EXPECT_EQ(stopped.exit_code, 2) << stopped.out;
  // The question is still printed with the answer taken for it, so the output shows why nothing
  // was written.
  EXPECT_NE(stopped.out.find("Do you want to write the results anyway? No"), std::string::npos) << stopped.out;
  EXPECT_FALSE(fs::exists(dir / "orvanel_inclusions.json"));
  Json summary = ov::read_json_file(dir / "ov_dashboard_run.json");
  EXPECT_EQ(summary["exit_status"], 2);
  EXPECT_EQ(summary["checks"], "critical issues");
  EXPECT_EQ(summary["declined"], true);
  EXPECT_TRUE(summary["files_written"].empty());

  // The same folder is used again on purpose: the first run left no inclusions file there, so
  // finding one now proves that this run wrote it. The summary is replaced by the second run's.
  auto written = run_unattended(dir, {"--on-critical=write"});
  // Being told to write does not turn the result into a success: the checks are still critical, so
  // the status stays 2.
  EXPECT_EQ(written.exit_code, 2) << written.out;
  EXPECT_TRUE(fs::exists(dir / "orvanel_inclusions.json"));
  Json written_summary = ov::read_json_file(dir / "ov_dashboard_run.json");
  EXPECT_EQ(written_summary["declined"], false);
  EXPECT_EQ(written_summary["files_written"].size(), 2u);
}

}  // namespace
