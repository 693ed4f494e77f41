// The collection run through the real program against the stand-in services:
// a run under injected faults (status failures, dropped connections, expiring
// tokens) writes exactly the files of a run without them.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/json/json_file.h"
#include "program_runner.h"
#include "study_server_fixture.h"

namespace {

namespace fs = std::filesystem;
using ov::Json;

const char* kTestPassword = "throwaway-collection-test";

// A working folder with the delivered configuration and settings that point
// at `server`, with the login defaults so that Enter answers every prompt.
fs::path prepare_run_folder(const std::string& name, const ov::e2e::StudyServer& server) {
  auto dir = ov::e2e::fresh_folder(name);
  fs::create_directory_symlink(fs::path(OV_SOURCE_DIR) / "config", dir / "config");
  Json settings = Json::object();
  settings["IAM_URL"] = server.address("iam");
  settings["RC_URL"] = server.address("rc");
  settings["GDD_URL"] = server.address("gdd");
  settings["RC_APP_ID"] = server.options().app_id;
  settings["RC_ORVANEL_PROTOCOL_ID"] = "orvanel-2023-01";
  settings["RC_ORVANEL_EXCLUDED_CENTERS"] = Json::array();
  settings["DEFAULT_USER_NAME"] = server.options().user;
  settings["DEFAULT_PASSWORD"] = kTestPassword;
  settings["CA_BUNDLE"] = server.ca_bundle().string();
  ov::write_json_file(dir / "ov_dashboard_settings.json", settings);
  return dir;
}

ov::e2e::RunResult run_collection(const fs::path& dir) {
  // Enter at every prompt: login defaults, 12 threads, every question's default.
  return ov::e2e::run_program({OV_PROGRAM}, dir, std::string(30, '\n'), {}, 300);
}

TEST(E2eCollectionRun, FaultsOnTheWayLeaveTheFilesByteIdenticalToAFaultFreeRun) {
  auto server_dir = ov::e2e::fresh_folder("collection_server");
  ov::e2e::StudyServerOptions options;
  options.password = kTestPassword;
  ov::e2e::StudyServer server(server_dir, options);

  auto clean_dir = prepare_run_folder("collection_clean", server);
  auto clean = run_collection(clean_dir);
  ASSERT_EQ(clean.exit_code, 0) << clean.out << clean.err;
  ASSERT_TRUE(fs::exists(clean_dir / "orvanel_inclusions.json")) << clean.out;

  server.control(Json::parse(R"({"token_max_uses": 25, "rules": [
      {"service": "rc", "endpoint": "/api/records/byPatient", "action": "status", "status": 503, "count": 3},
      {"service": "rc", "endpoint": "/api/surveys/filter/with-answers", "action": "drop", "count": 2},
      {"service": "gdd", "endpoint": "/api/requests", "action": "status", "status": 502, "count": 2},
      {"service": "rc", "endpoint": "/api/inclusions/search", "action": "drop", "count": 1}]})"));
  auto faulty_dir = prepare_run_folder("collection_faulty", server);
  auto faulty = run_collection(faulty_dir);
  ASSERT_EQ(faulty.exit_code, 0) << faulty.out << faulty.err;

  auto state = server.control(Json::object());
  for (const auto& rule : state["rules"]) EXPECT_GT(rule.value("fired", 0), 0) << rule.dump();
  std::string log = ov::read_text_file(faulty_dir / "dashboard.log");
  EXPECT_NE(log.find("WARNING"), std::string::npos) << "the failed attempts should be logged";
  EXPECT_EQ(log.find(kTestPassword), std::string::npos);

  for (const char* file : {"orvanel_inclusions.json", "orvanel_organizations.json"})
    EXPECT_EQ(ov::read_text_file(clean_dir / file), ov::read_text_file(faulty_dir / file)) << file;
}

}  // namespace
