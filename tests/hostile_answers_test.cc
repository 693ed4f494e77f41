// The real program against the stand-in services when the services answer
// with the wrong shape, or with text meant to forge a request, a log line or
// a terminal sequence: every run ends promptly (the runner's bound), with a
// clear message, and never leaves half-written files.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/json/json_file.h"
#include "program_runner.h"
#include "study_server_fixture.h"

namespace {

namespace fs = std::filesystem;
using ov::Json;

const char* kHostilePassword = "throwaway-hostile-test";
const char* kInclusionsFile = "orvanel_inclusions.json";
const char* kOrganizationsFile = "orvanel_organizations.json";
// What the previous run left: a run that fails must leave it as it was.
const char* kPreviousInclusions = "[\n    {\"previous\": 1}\n]";
const char* kPreviousOrganizations = "[\n    {\"previous\": 2}\n]";

class E2eHostileAnswers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ov::test::StudyServerOptions options;
    options.password = kHostilePassword;
    server_ = new ov::test::StudyServer(ov::test::fresh_folder("hostile_server"), options);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { server_->control({{"reset", true}}); }

  // A working folder with the delivered configuration, settings pointing at
  // the stand-in with the login defaults, and a previous run's files.
  static fs::path run_folder(const std::string& name) {
    auto dir = ov::test::fresh_folder(name);
    fs::create_directory_symlink(fs::path(OV_SOURCE_DIR) / "config", dir / "config");
    Json settings = {{"IAM_URL", server_->address("iam")},
                     {"RC_URL", server_->address("rc")},
                     {"GDD_URL", server_->address("gdd")},
                     {"RC_APP_ID", server_->options().app_id},
                     {"RC_ORVANEL_PROTOCOL_ID", "orvanel-2023-01"},
                     {"RC_ORVANEL_EXCLUDED_CENTERS", Json::array()},
                     {"DEFAULT_USER_NAME", server_->options().user},
                     {"DEFAULT_PASSWORD", kHostilePassword},
                     {"CA_BUNDLE", server_->ca_bundle().string()}};
    ov::write_json_file(dir / "ov_dashboard_settings.json", settings);
    std::ofstream(dir / kInclusionsFile) << kPreviousInclusions;
    std::ofstream(dir / kOrganizationsFile) << kPreviousOrganizations;
    return dir;
  }

  // Enter at every prompt: login defaults, 12 threads, every default answer.
  static ov::test::RunResult run_collection(const fs::path& dir) {
    return ov::test::run_program({OV_PROGRAM}, dir, std::string(30, '\n'));
  }

  // One rule answering `endpoint` with `body` (JSON text) and status 200.
  static Json respond(const char* service, const char* endpoint, const std::string& body) {
    return {{"service", service}, {"endpoint", endpoint}, {"action", "respond"}, {"body", body}};
  }

  static bool previous_files_untouched(const fs::path& dir) {
    return ov::read_text_file(dir / kInclusionsFile) == kPreviousInclusions &&
           ov::read_text_file(dir / kOrganizationsFile) == kPreviousOrganizations;
  }

  static ov::test::StudyServer* server_;
};

ov::test::StudyServer* E2eHostileAnswers::server_ = nullptr;

const char* kOrganizationsPath = "/api/inclusions/getAllOrganizations";
const char* kStatisticsPath = "/api/inclusions/inclusion-statistics";
const char* kSearchPath = "/api/inclusions/search";

// Answers of the wrong shape end the run through their failure path with a
// message that says what was wrong, at once, and no file is written.
TEST_F(E2eHostileAnswers, AnswersOfTheWrongShapeEndTheRunWithAClearMessage) {
  struct Case {
    const char* name;
    Json rule;
    std::string shown;
  };
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const Case cases[] = {
      {"organization id an object",
       respond("rc", kOrganizationsPath, R"([{"id": {"x": 1}, "name": "Centre A"}])"),
       "CRITICAL ERROR while fetching counters: Organization 'Centre A' has an unusable id: {'x': 1}"},
      {"organization id a list",
       respond("rc", kOrganizationsPath, R"([{"id": [1, 2], "name": "Centre A"}])"),
       "Organization 'Centre A' has an unusable id: [1, 2]"},
      {"patient id an object",
       respond("rc", kSearchPath, R"({"data": [{"id": {"x": 1}, "pseudo": "ORV-1"}], "total": 1})"),
       "Exception: Inclusion 'ORV-1' of organization '"},
      {"patient id a boolean",
       respond("rc", kSearchPath, R"({"data": [{"id": true, "pseudo": "ORV-2"}], "total": 1})"),
       "has an unusable patient id: True"},
      {"organization list an object", respond("rc", kOrganizationsPath, R"({"data": []})"),
       "The organization list in the response from "},
      {"inclusions page data null", respond("rc", kSearchPath, R"({"data": null})"), "Member \"data\" in the response from "},
      {"statistics number beyond any double",
       respond("rc", kStatisticsPath, R"({"statistic": {"totalInclusions": 1e400}})"),
       "holds a number out of range"},
      {"statistics null", respond("rc", kStatisticsPath, R"({"statistic": null})"), "Unreadable statistics for organization"},
      {"organization list nested 100000 deep", respond("rc", kOrganizationsPath, deep), "is not valid JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_->control({{"reset", true}, {"rules", Json::array({c.rule})}});
    auto dir = run_folder("hostile_shape");
    auto result = run_collection(dir);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
    EXPECT_NE(result.out.find(c.shown), std::string::npos) << result.out;
    EXPECT_TRUE(previous_files_untouched(dir));
  }
}

// A token with a line break would put a forged header into every later
// request: the login fails with a clear message and the token goes nowhere.
TEST_F(E2eHostileAnswers, ATokenThatWouldForgeAHeaderFailsTheLoginAndIsNeverSent) {
  struct Case {
    const char* name;
    Json rule;
    std::string shown;
  };
  const Case cases[] = {
      {"identity token",
       respond("iam", "/api/auth/kelvora-pro/login", R"({"access_token": "a\r\nX-Injected: 1", "userId": "u1"})"),
       "Login Error : Member \"access_token\" of the response from " + server_->address("iam") +
           "/api/auth/kelvora-pro/login is not a usable token"},
      {"access token of the exchange",
       respond("rc", "/api/auth/config-token", R"({"access_token": "a\r\nX-Injected: 1", "refresh_token": "r"})"),
       "Login Error : Member \"access_token\" of the response from " + server_->address("rc") +
           "/api/auth/config-token is not a usable token"},
      {"refresh token with a line feed",
       respond("rc", "/api/auth/config-token", R"({"access_token": "a", "refresh_token": "r\nX-Injected: 1"})"),
       "Login Error : Member \"refresh_token\" of the response from "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_->control({{"reset", true}, {"rules", Json::array({c.rule})}});
    server_->clear_requests();
    auto dir = run_folder("hostile_token");
    auto result = run_collection(dir);
    EXPECT_FALSE(result.timed_out);
    EXPECT_NE(result.out.find(c.shown), std::string::npos) << result.out;
    EXPECT_NE(ov::read_text_file(dir / "dashboard.log").find("WARNING - " + c.shown), std::string::npos);
    Json recorded = server_->requests();
    for (const auto& request : recorded) {
      EXPECT_EQ(ov::test::recorded_header(request, "X-Injected"), "<absent>") << request.dump();
      EXPECT_EQ(request["path"].get<std::string>().rfind("/api/inclusions", 0), std::string::npos)
          << "no data request without a usable token";
    }
    EXPECT_TRUE(previous_files_untouched(dir));
  }
}

// A centre name with terminal sequences and a line break is shown and
// logged with them escaped: nothing acts on the terminal, no log line forged.
TEST_F(E2eHostileAnswers, ControlCharactersFromTheServiceAreShownAndLoggedEscaped) {
  server_->control({{"reset", true},
                    {"rules", Json::array({respond("rc", kOrganizationsPath,
                                                   Json::array({{{"id", Json::array()},
                                                                 {"name", "Centre \x1b[2J\u202eA\r\n"
                                                                          "2026-01-01 00:00:00,000 - CRITICAL - forged"}}})
                                                       .dump())})}});
  auto dir = run_folder("hostile_text");
  auto result = run_collection(dir);
  // The console keeps line feeds (as for its own multi-line texts); the log does not.
  const std::string shown = "Centre \\x1b[2J\\u202eA\\r\n2026-01-01 00:00:00,000 - CRITICAL - forged";
  const std::string escaped = "Centre \\x1b[2J\\u202eA\\r\\n2026-01-01 00:00:00,000 - CRITICAL - forged";
  EXPECT_NE(result.out.find(shown), std::string::npos) << result.out;
  for (const std::string& shown : {result.out, result.err, ov::read_text_file(dir / "dashboard.log")}) {
    EXPECT_EQ(shown.find('\x1b'), std::string::npos);
    EXPECT_EQ(shown.find("\u202e"), std::string::npos);
    EXPECT_EQ(shown.find('\r'), std::string::npos);
  }
  std::string log = ov::read_text_file(dir / "dashboard.log");
  EXPECT_NE(log.find(escaped), std::string::npos) << log;
  EXPECT_EQ(log.find("\n2026-01-01 00:00:00,000 - CRITICAL - forged"), std::string::npos) << log;
}

// Beyond the cases above: the real answers damaged at random places (types
// swapped, members missing or added, numbers huge, negative or fractional,
// texts empty, very long or full of controls, values nested very deep), with
// a fixed seed per run. Whatever the damage, the run ends within the bound
// with a known status, and the data files are either complete or untouched.
TEST_F(E2eHostileAnswers, RandomlyDamagedAnswersEndPromptlyAndLeaveCompleteFilesOrNone) {
  // Members that later requests are built from stay intact, so that the run
  // does not spend minutes in the retry policy on requests the stand-in
  // cannot answer (unusable identifiers are covered above).
  const Json keep_for_requests = Json::array({"id", "blockedQcmVersions", "tubeId"});
  const std::vector<std::pair<const char*, const char*>> endpoints = {
      {"rc", kOrganizationsPath},         {"rc", kStatisticsPath},
      {"rc", kSearchPath},                {"rc", "/api/records/byPatient"},
      {"rc", "/api/surveys/filter/with-answers"}, {"gdd", "/api/requests"}};
  for (int seed : {11, 12, 13, 14}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Json rules = Json::array();
    for (const auto& [service, endpoint] : endpoints) {
      rules.push_back({{"service", service}, {"endpoint", endpoint}, {"action", "damage"}, {"seed", seed},
                       {"share", 0.3}, {"keep", keep_for_requests}, {"deep_levels", seed == 14 ? 100000 : 0}});
    }
    server_->control({{"reset", true}, {"rules", rules}});
    auto dir = run_folder("hostile_damage");
    auto result = run_collection(dir);
    EXPECT_FALSE(result.timed_out);
    EXPECT_TRUE(result.exit_code >= 0 && result.exit_code <= 3) << result.exit_code << "\n" << result.out << result.err;
    if (previous_files_untouched(dir)) continue;
    for (const char* file : {kInclusionsFile, kOrganizationsFile}) {
      Json written = Json::parse(ov::read_text_file(dir / file), nullptr, false);
      EXPECT_TRUE(written.is_array()) << file << " is neither complete nor the previous one";
    }
  }
}

}  // namespace
