// The collection run against the stand-in study services (tools/study_server)
// over HTTPS, with the real service layer: login, organizations, counters,
// every inclusions page, records, questionnaires and laboratory requests.
// The field mapping, the checks and the export are stand-ins, so that the
// test shows what the collection itself fetched.
#include <csignal>
#include <fstream>
#include <map>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "constants/settings.h"
#include "dashboard/collection/collection_run.h"
#include "dashboard/collection/collection_state.h"
#include "dashboard/collection/collection_test_support.h"
#include "dashboard/service/service_environment.h"
#include "platform/console/recording_console.h"
#include "platform/json/json_file.h"

extern char** environ;

namespace ov {
namespace {

const std::filesystem::path SERVER = std::filesystem::path(OV_BINARY_DIR) / "bin" / "ov_study_server";
const std::filesystem::path MAKE_CA = std::filesystem::path(OV_SOURCE_DIR) / "tools" / "study_server" / "make_test_ca.sh";

// The stand-in services as a child process, stopped when the test ends.
class StudyServer {
 public:
  StudyServer(const std::filesystem::path& folder, const std::string& password, int size) {
    std::string tls = (folder / "tls").string();
    if (std::system(("'" + MAKE_CA.string() + "' '" + tls + "' >/dev/null 2>&1").c_str()) != 0) {
      throw std::runtime_error("cannot make the test certificate authority");
    }
    ca_ = folder / "tls" / "ca.crt";
    auto ports = folder / "ports.json";
    expected_file_ = folder / "expected.json";
    std::vector<std::string> args = {SERVER.string(), "--tls-dir", tls, "--ports-file", ports.string(),
                                     "--dump-expected", expected_file_.string(), "--seed", "3", "--size",
                                     std::to_string(size), "--password", password};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
      throw std::runtime_error("cannot start the study server");
    }
    for (int i = 0; i < 300 && !std::filesystem::exists(ports); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    addresses_ = Json::parse(read_text_file(ports));
  }
  ~StudyServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  std::string address(const char* service) const { return addresses_.at(service).get<std::string>(); }
  const std::filesystem::path& ca() const { return ca_; }
  Json expected() const { return Json::parse(read_text_file(expected_file_)); }

 private:
  pid_t pid_ = -1;
  std::filesystem::path ca_, expected_file_;
  Json addresses_;
};

std::string throwaway_password() {
  std::random_device rd;
  return "pw-" + std::to_string(rd()) + "-" + std::to_string(rd());
}

TEST(E2eCollection, EveryPatientOfEveryPageIsCollectedFromTheStandInServices) {
  if (!std::filesystem::exists(SERVER)) GTEST_SKIP() << "ov_study_server is not built";
  testing::ScratchFolder folder;
  const std::string password = throwaway_password();
  StudyServer server(folder.path(), password, 10);

  Settings config;
  config.IAM_URL = server.address("iam");
  config.RC_URL = server.address("rc");
  config.GDD_URL = server.address("gdd");
  config.RC_APP_ID = "ov-dashboard-demo";
  config.RC_ORVANEL_PROTOCOL_ID = "orvanel-2023-01";
  config.DEFAULT_USER_NAME = "demo.investigateur";
  config.CA_BUNDLE = server.ca().string();
  set_settings_for_tests(config);

  console::RecordingConsole console;
  console.answer("").answer(password).answer("8");  // user name (default), password, threads
  set_service_console(console);

  CollectionPhases phases;
  phases.load_mapping_configuration = [] {};
  phases.inclusion_mapper = [] { return testing::source_echo_mapper(); };
  phases.export_configuration = [] { return excel_export::ExportPhaseState{}; };
  phases.quality_checks = [](const Json&, const Json&, std::stop_token) { return true; };
  phases.export_files = [](const excel_export::ExportPhaseState&, std::stop_token) {};
  CollectionRunOptions options;
  options.center_mapping_file = folder / "ov_org_center_mapping.xlsx";
  options.inclusions_file = folder / "orvanel_inclusions.json";
  options.organizations_file = folder / "orvanel_organizations.json";

  RemoteStudyService service;
  ThreadPool lab_pool(SUBTASKS_POOL_THREADS);
  run_collection(console, service, lab_pool, phases, options);
  ASSERT_TRUE(std::filesystem::exists(options.inclusions_file)) << console.output();

  Json expected = server.expected();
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
  ASSERT_TRUE(global_pbar);
  EXPECT_EQ(global_pbar->count(), static_cast<std::int64_t>(inclusions.size()));
  EXPECT_TRUE(console.has_line(fmt::format("{} Inclusions in {} Organizations...", inclusions.size(), 10)));
  EXPECT_EQ(console.output().find(password), std::string::npos);
  {
    std::lock_guard g(_global_pbar_lock);
    global_pbar.reset();
  }
}

}  // namespace
}  // namespace ov
