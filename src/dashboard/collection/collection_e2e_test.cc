// The collection run against the stand-in study services (tools/study_server)
// over HTTPS, with the real service layer: login, organizations, counters,
// every inclusions page, records, questionnaires and laboratory requests.
// The field mapping, the checks and the export are stand-ins, so that the
// test shows what the collection itself fetched.
#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "constants/settings.h"
#include "dashboard/collection/collection_run.h"
#include "dashboard/collection/bar_format.h"
#include "dashboard/collection/collection_test_support.h"
#include "dashboard/service/retry_policy.h"
#include "dashboard/service/service_environment.h"
#include "platform/console/recording_console.h"
#include "platform/json/json_file.h"
#include "study_server_fixture.h"

namespace ov {
namespace {

const std::filesystem::path SERVER = std::filesystem::path(OV_BINARY_DIR) / "bin" / "ov_study_server";

// The study the stand-in serves for `size` and `shape`, without serving it.
Json generated_study(int size, const std::vector<std::string>& shape) {
  test::ScratchDir scratch;
  std::string command = fmt::format("'{}' --no-serve --seed 3 --size {} --dump-expected '{}'", SERVER.string(), size,
                                    scratch.file("expected.json").string());
  for (const auto& arg : shape) command += " '" + arg + "'";
  if (std::system((command + " >/dev/null").c_str()) != 0) throw std::runtime_error("cannot generate the study");
  return Json::parse(read_text_file(scratch.file("expected.json")));
}

std::string throwaway_password() {
  std::random_device rd;
  return "pw-" + std::to_string(rd()) + "-" + std::to_string(rd());
}

// A collection run in process against the stand-in: the real service layer,
// stand-ins for the field mapping, the checks and the export.
struct E2eCollection : ::testing::Test {
  E2eCollection() {
    phases.load_mapping_configuration = [] {};
    phases.inclusion_mapper = [] { return test::source_echo_mapper(); };
    phases.export_configuration = [] { return excel_export::ExportPhaseState{}; };
    phases.quality_checks = [](const CompactJsonList&, const Json&) { return true; };
    phases.export_files = [](const excel_export::ExportPhaseState&) {};
    options.center_mapping_file = folder.file("ov_org_center_mapping.xlsx");
    options.inclusions_file = folder.file("orvanel_inclusions.json");
    options.organizations_file = folder.file("orvanel_organizations.json");
  }

  void start_server(int size, const std::vector<std::string>& extra_args = {}) {
    server.emplace(folder.path(), test::StudyServerOptions{.size = size,
                                                           .user = "demo.investigateur",
                                                           .password = password,
                                                           .extra_args = extra_args});
    services.emplace(test::settings_for(*server));
    service_context = RetryContext{&run_context, &*services};
  }

  void run(StudyService& service, int threads) {
    console.answer("").answer(password).answer(std::to_string(threads));  // user name (default), password, threads
    ThreadPool lab_pool(SUBTASKS_POOL_THREADS);
    run_collection(run_context, service, lab_pool, phases, options, report);
  }

  bool no_output_files() const {
    return !std::filesystem::exists(options.inclusions_file) && !std::filesystem::exists(options.organizations_file);
  }

  test::ScratchDir folder;
  test::LogCapture log;
  const std::string password = throwaway_password();
  std::optional<test::StudyServer> server;
  console::RecordingConsole console;
  // Failed attempts follow one another without their pauses.
  RunContext run_context{console, folder.path(), {}, [](double) {}};
  CollectionPhases phases;
  CollectionRunOptions options;
  RunReport report;
  std::optional<ServiceEnvironment> services;  // made with the server
  RetryContext service_context;
};

TEST_F(E2eCollection, EveryPatientOfEveryPageIsCollectedFromTheStandInServices) {
  if (!std::filesystem::exists(SERVER)) GTEST_SKIP() << "ov_study_server is not built";
  start_server(10);
  RemoteStudyService service(service_context);
  run(service, 8);
  ASSERT_TRUE(std::filesystem::exists(options.inclusions_file)) << console.output();

  Json expected = server->expected();
  Json organizations = Json::parse(read_text_file(options.organizations_file));
  EXPECT_EQ(organizations, expected["organizations"]);  // counters, members and order

  Json inclusions = Json::parse(read_text_file(options.inclusions_file));
  std::map<std::string, int> expected_per_organization, collected_per_organization;
  for (const auto& patient : expected["patients"]) ++expected_per_organization[patient["organizationId"]];
  for (const auto& record : inclusions) {
    ++collected_per_organization[record["Sources"]["inclusion_data"]["organization_id"]];
  }
  EXPECT_EQ(collected_per_organization, expected_per_organization);
  EXPECT_EQ(inclusions.size(), expected["patients"].size());
  // One centre holds more patients than one page: all of them came.
  bool above_one_page = false;
  for (const auto& [id, count] : expected_per_organization) above_one_page |= count > INCLUSIONS_PAGE_SIZE;
  EXPECT_TRUE(above_one_page);
  EXPECT_EQ(report.patients, static_cast<std::int64_t>(inclusions.size()));
  EXPECT_TRUE(console.has_line(fmt::format("{} Inclusions in {} Organizations...", inclusions.size(), 10)));
  EXPECT_EQ(console.output().find(password), std::string::npos);
}

// Counts the calls in flight at once: those a worker makes itself (pages,
// records, questionnaires) and the laboratory requests on their pool.
struct InFlightCountingService : StudyService {
  explicit InFlightCountingService(StudyService& inner) : inner(inner) {}

  struct Counter {
    std::atomic<int> now{0}, most{0};
  };
  template <class Call>
  auto counted(Counter& counter, Call call) {
    int n = ++counter.now;
    int seen = counter.most.load();
    while (n > seen && !counter.most.compare_exchange_weak(seen, n)) {
    }
    struct Leave {
      Counter& c;
      ~Leave() { --c.now; }
    } leave{counter};
    return call();
  }

  LoginResult login() override { return inner.login(); }
  std::optional<Json> get_all_organizations() override { return inner.get_all_organizations(); }
  std::optional<Json> get_organization_statistics(const Json& id) override {
    return inner.get_organization_statistics(id);
  }
  std::optional<Json> get_organization_inclusions(const Json& id, int limit, int page) override {
    return counted(worker_calls, [&] { return inner.get_organization_inclusions(id, limit, page); });
  }
  std::optional<Json> get_record_by_patient_id(const Json& patient_id, const Json& organization_id) override {
    return counted(worker_calls, [&] { return inner.get_record_by_patient_id(patient_id, organization_id); });
  }
  std::optional<Json> get_request_by_tube_id(const Json& tube_id) override {
    return counted(laboratory_calls, [&] { return inner.get_request_by_tube_id(tube_id); });
  }
  std::optional<Json> get_all_questionnaires_by_patient(const Json& patient_id,
                                                        const std::optional<Json>& record_data) override {
    return counted(worker_calls, [&] { return inner.get_all_questionnaires_by_patient(patient_id, record_data); });
  }

  StudyService& inner;
  Counter worker_calls, laboratory_calls;
};

// One centre holds half the patients and one of its patients' laboratory
// request fails whatever the attempt: the operator is asked once, "Ignore"
// lets every other patient finish, and the calls in flight never exceed the
// thread count on either side.
TEST_F(E2eCollection, UnevenStudyWithAPersistentFailureAsksOnceAndStaysWithinTheThreadCount) {
  if (!std::filesystem::exists(SERVER)) GTEST_SKIP() << "ov_study_server is not built";
  // The failing tube is known only from the generated study.
  const std::vector<std::string> shape = {"--one-centre-half", "--max-centre-patients", "8", "--latency-ms", "5"};
  Json expected = generated_study(8, shape);
  const std::string big_centre = expected["organizations"][0]["id"];
  Json failing;
  int seen = 0;
  for (const auto& patient : expected["patients"]) {
    const bool has_request = patient["tubeId"].is_string() && !patient["requestMissing"];
    if (patient["organizationId"] == big_centre && has_request && ++seen == 5) failing = patient;
  }
  ASSERT_TRUE(failing.is_object());
  std::vector<std::string> with_fault = shape;
  with_fault.push_back("--rule");
  with_fault.push_back(Json{{"service", "gdd"},
                            {"endpoint", "/api/requests/by-tube-id/" + failing["tubeId"].get<std::string>()},
                            {"action", "status"},
                            {"status", 503}}
                           .dump());
  start_server(8, with_fault);
  console.answer("").answer(password).answer("4").answer(RETRY_CHOICE_IGNORE);
  RemoteStudyService remote(service_context);
  InFlightCountingService service(remote);
  ThreadPool lab_pool(SUBTASKS_POOL_THREADS);
  run_collection(run_context, service, lab_pool, phases, options, report);
  ASSERT_TRUE(std::filesystem::exists(options.inclusions_file)) << console.output();

  auto prompts = console.prompts();
  EXPECT_EQ(std::count(prompts.begin(), prompts.end(), "What would you like to do for get_request_by_tube_id?"), 1);
  Json inclusions = Json::parse(read_text_file(options.inclusions_file));
  EXPECT_EQ(inclusions.size(), expected["patients"].size());
  int without_request = 0;
  for (const auto& record : inclusions) {
    const Json& data = record["Sources"]["inclusion_data"];
    if (data["id"] == failing["id"]) {
      EXPECT_TRUE(record["Sources"]["request"].is_null());
    }
    without_request += record["Sources"]["request"].is_null();
  }
  EXPECT_GE(without_request, 1);
  EXPECT_TRUE(log.has_line_starting(
      fmt::format("WARNING - [IGNORE] User opted to skip get_request_by_tube_id for Patient {} ({})",
                  failing["id"].get<std::string>(), failing["pseudo"].get<std::string>())));
  EXPECT_LE(service.worker_calls.most.load(), 4);
  EXPECT_LE(service.laboratory_calls.most.load(), 4);
  EXPECT_GE(service.worker_calls.most.load(), 2) << "the workers did not run side by side";
}

// "Stop script" at the question of a failing call ends the whole run,
// whichever operation failed: the laboratory request as much as the
// questionnaires. One question, the operation named in the error, no line of
// a failed patient or worker, and the earlier files left as they were.
struct E2eCollectionStop : E2eCollection {
  const std::vector<std::string> shape = {"--one-centre-half", "--max-centre-patients", "8", "--latency-ms", "5"};

  void expect_stop_ends_the_run(const std::vector<Json>& rules, const std::string& operation) {
    std::vector<std::string> with_fault = shape;
    for (const auto& rule : rules) {
      with_fault.push_back("--rule");
      with_fault.push_back(rule.dump());
    }
    start_server(8, with_fault);
    const std::string earlier = "[\n    {\"earlier\": \"run\"}\n]";
    std::ofstream(options.inclusions_file) << earlier;
    console.answer("").answer(password).answer("4").answer(RETRY_CHOICE_STOP);
    ThreadPool lab_pool(SUBTASKS_POOL_THREADS);
    const auto started = std::chrono::steady_clock::now();
    try {
      run_collection_on_services(run_context, *services, nullptr, lab_pool, phases, options, report);
      ADD_FAILURE() << "the run went on after Stop";
    } catch (const RetryStoppedError& e) {
      EXPECT_EQ(std::string(e.what()), fmt::format("Persistent error in {} (stopped by user)", operation));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));

    auto prompts = console.prompts();
    EXPECT_EQ(std::count_if(prompts.begin(), prompts.end(),
                            [](const std::string& p) { return p.rfind("What would you like to do for", 0) == 0; }),
              1)
        << console.output();
    EXPECT_EQ(read_text_file(options.inclusions_file), earlier);
    EXPECT_FALSE(std::filesystem::exists(options.organizations_file));
    EXPECT_FALSE(console.has_line("ERREUR CRITIQUE dans un thread de traitement, arrêt du processus:"));
    EXPECT_FALSE(log.has_line_starting("ERROR - Error fetching request data"));
    EXPECT_TRUE(log.has_line_starting(
        fmt::format("CRITICAL - User chose to stop script after persistent error in {}.", operation)));
  }
};

TEST_F(E2eCollectionStop, StopAtTheLaboratoryQuestionEndsTheRun) {
  if (!std::filesystem::exists(SERVER)) GTEST_SKIP() << "ov_study_server is not built";
  // Three patients of the big centre fail: the laboratory calls before them succeed.
  Json expected = generated_study(8, shape);
  const std::string big_centre = expected["organizations"][0]["id"];
  std::vector<Json> rules;
  int seen = 0;
  for (const auto& patient : expected["patients"]) {
    const bool has_request = patient["tubeId"].is_string() && !patient["requestMissing"];
    if (patient["organizationId"] == big_centre && has_request && ++seen > 4 && rules.size() < 3)
      rules.push_back(Json{{"service", "gdd"},
                           {"endpoint", "/api/requests/by-tube-id/" + patient["tubeId"].get<std::string>()},
                           {"status", 503}});
  }
  ASSERT_EQ(rules.size(), 3u);
  expect_stop_ends_the_run(rules, "get_request_by_tube_id");
}

TEST_F(E2eCollectionStop, StopAtTheQuestionnairesQuestionEndsTheRun) {
  if (!std::filesystem::exists(SERVER)) GTEST_SKIP() << "ov_study_server is not built";
  // Every worker's questionnaires fail.
  expect_stop_ends_the_run({Json{{"service", "rc"}, {"endpoint", "/api/surveys"}, {"status", 503}}},
                           "get_all_questionnaires_by_patient");
}

// A worker whose inclusions page comes back without its list ends the run
// through the worker-failure path, and no file is written.
TEST_F(E2eCollection, AWorkerFailureWritesNoFile) {
  if (!std::filesystem::exists(SERVER)) GTEST_SKIP() << "ov_study_server is not built";
  start_server(8, {"--one-centre-half", "--max-centre-patients", "8", "--rule",
                   R"({"service": "rc", "endpoint": "/api/inclusions/search", "action": "respond", "body": "{}", "count": 1})"});
  RemoteStudyService service(service_context);
  EXPECT_ANY_THROW(run(service, 4));
  EXPECT_TRUE(console.has_line("ERREUR CRITIQUE dans un thread de traitement, arrêt du processus:")) << console.output();
  EXPECT_TRUE(log.has_line_starting("CRITICAL - Arrêt dû à une exception critique dans un worker: "));
  EXPECT_TRUE(no_output_files());
}

}  // namespace
}  // namespace ov
