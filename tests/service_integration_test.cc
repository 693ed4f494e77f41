// The service client (login, token refresh, retry policy, the six
// operations) over real HTTPS against the stand-in study services: what the
// operator sees, what the log keeps, and what reached the wire.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "constants/settings.h"
#include "dashboard/service/login.h"
#include "dashboard/service/retry_policy.h"
#include "dashboard/service/service_environment.h"
#include "dashboard/service/service_operations.h"
#include "dashboard/service/tokens.h"
#include "platform/console/recording_console.h"
#include "platform/http/http_failures.h"
#include "platform/testing/log_capture.h"
#include "program_runner.h"
#include "study_server_fixture.h"

namespace ov {
namespace {

namespace fs = std::filesystem;
using test::body_member_order;
using test::recorded_header;
using test::requests_to;

// Two draws from the random device make a different password for practically each run, so finding
// it in the console text or the log can only mean that the program put it there.
std::string throwaway_password() {
  std::random_device rd;
  return "pw-" + std::to_string(rd()) + "-" + std::to_string(rd());
}

// Paths without host or query. The same constant picks requests out of the recording and, appended
// to a server address, forms the URL expected in a message. Where the whole target is compared, a
// query is added behind it.
constexpr const char* LOGIN_PATH = "/api/auth/kelvora-pro/login";
constexpr const char* EXCHANGE_PATH = "/api/auth/config-token";
constexpr const char* REFRESH_PATH = "/api/auth/refreshToken";
constexpr const char* ORGANIZATIONS_PATH = "/api/inclusions/getAllOrganizations";
constexpr const char* STATISTICS_PATH = "/api/inclusions/inclusion-statistics";
constexpr const char* SEARCH_PATH = "/api/inclusions/search";
constexpr const char* RECORD_PATH = "/api/records/byPatient";
constexpr const char* SURVEYS_PATH = "/api/surveys/filter/with-answers";

// One stand-in server for the whole suite (starting it costs a certificate
// authority); every test starts from a reset server, no tokens and no
// clients, with a fresh log and instant pauses.
class E2eService : public ::testing::Test {
 protected:
  // Runs once per test suite, not once per program. E2eServiceConcurrency inherits this function
  // and shares the static members, so its run starts a second server with a new password and a
  // newly read expected_, after the first suite's teardown has released the old server.
  static void SetUpTestSuite() {
    folder_ = test::fresh_folder("service_integration");
    password_ = throwaway_password();
    test::StudyServerOptions options;
    options.password = password_;
    server_ = std::make_unique<test::StudyServer>(folder_ / "server", options);
    expected_ = server_->expected();
  }
  static void TearDownTestSuite() {
    // The pointer is still null when the server could not be constructed, and there is then
    // nothing to stop. The reset below destroys the server before another suite using this fixture
    // fills the same static pointer again.
    if (server_) {
      EXPECT_TRUE(server_->stop()) << "the study server did not end with status 0";
    }
    server_.reset();
  }

  void SetUp() override {
    // A fatal assertion here leaves SetUp and skips the test body, so the tests can use server_
    // without checking it. TearDown still runs in that case, with log_ empty.
    ASSERT_TRUE(server_);
    server_->control({{"reset", true}});
    server_->clear_requests();
    log_.emplace();
  }

  void TearDown() override {
    // Nothing secret ever reaches the screen or the log.
    const std::string shown = console_.output() + (log_ ? log_->file_text() : "");
    // The log text was copied into `shown` before this, because the capture can no longer be read
    // once it is destroyed.
    log_.reset();
    EXPECT_EQ(shown.find(password_), std::string::npos) << "the password was shown or logged";
    auto tokens = environment_.tokens().current();
    // A test that ends without a login has empty tokens. Searching for an empty string gives
    // position 0 rather than npos, so without this condition the checks below would fail for such
    // a test.
    if (!tokens->access_token.empty()) {
      EXPECT_EQ(shown.find(tokens->access_token), std::string::npos) << "the access token was shown or logged";
      EXPECT_EQ(shown.find(tokens->refresh_token), std::string::npos) << "the refresh token was shown or logged";
    }
  }

  // Empty when the stand-in did not start (SetUp then fails the test).
  Settings test_settings() const {
    // environment_ is initialised from this function while the fixture object is being
    // constructed, which is before SetUp can end the test. A missing server therefore has to be
    // handled here instead of being dereferenced.
    if (!server_) return {};
    Settings s = test::settings_for(*server_);  // the stand-in's defaults: "ov-dashboard-demo", "test.user"
    // The statistics request is expected to carry exactly these two identifiers, in this order, as
    // its excludedCenters.
    s.RC_ORVANEL_EXCLUDED_CENTERS = {"excluded-1", "excluded-2"};
    return s;
  }

  // Log lines without their time stamps ("WARNING - message").
  std::vector<std::string> log_lines() const { return log_->lines(); }

  // Returns a copy made under the lock, so a test can compare it while the pause callback remains
  // free to append.
  std::vector<double> pauses() {
    std::lock_guard lock(pauses_lock_);
    return pauses_;
  }

  LoginResult log_in() {
    // Both answers are queued before login asks, and are used in the order of the prompts. The
    // empty one has to turn into "test.user" on the wire.
    console_.answer("").answer(password_);  // the default user name, then the password
    return login(run_, environment_);
  }

  // A call's context within this test's run and environment.
  RetryContext context() { return {&run_, &environment_}; }

  // A patient of the showcase centre chosen by `pick` from the expected dump.
  template <class Pick>
  static Json patient_where(Pick pick) {
    // The first match in the order of the dump wins, so the same `pick` gives the same patient
    // throughout a suite.
    for (const Json& p : expected_["patients"])
      if (pick(p)) return p;
    // ADD_FAILURE records the failure but does not leave the function, which suits a function that
    // returns a value. The test is marked as failed and its body goes on with the empty object.
    ADD_FAILURE() << "the generated study has no such patient";
    return Json::object();
  }

  static inline fs::path folder_;
  static inline std::string password_;
  static inline std::unique_ptr<test::StudyServer> server_;
  static inline Json expected_;
  // The order of the members matters. run_ is built with console_ and its callback uses
  // pauses_lock_ and pauses_, while the callback of environment_ reads draw_. Members are
  // initialised in declaration order and destroyed in reverse, so what the callbacks use must stay
  // declared above run_ and environment_.
  console::RecordingConsole console_;
  std::optional<test::LogCapture> log_;
  // Guards pauses_, because calls made on several threads share run_ and with it the one callback
  // that appends. It is not recursive: code holding it must not make a service call that may
  // pause.
  std::mutex pauses_lock_;
  std::vector<double> pauses_;
  // Pauses are recorded instead of slept, unspread unless a test draws
  // otherwise.
  RunContext run_{console_, ".", {}, [this](double seconds) {
                    std::lock_guard lock(pauses_lock_);
                    pauses_.push_back(seconds);
                  }};
  // At 0.5 a pause comes out as exactly 1.0 s, the value the tests compare with. It is read each
  // time the callback runs, so a change takes effect after construction too, and it is atomic
  // because calls may come from several threads.
  std::atomic<double> draw_{0.5};
  ServiceEnvironment environment_{test_settings(), nullptr, LoginRetry::Never, [this] { return draw_.load(); }};
};

// rfind with start position 0 can only match at the very beginning, which makes it a prefix test.
// "Bearer " has 7 characters, so a longer header has at least one character of token: "Bearer x"
// passes, "Bearer " alone does not.
bool is_bearer(const std::string& header) { return header.rfind("Bearer ", 0) == 0 && header.size() > 7; }

TEST_F(E2eService, LoginSuccessSendsBothStepsAsSpecifiedAndStoresThePair) {
  ASSERT_EQ(log_in(), LoginResult::Success) << console_.output();
  EXPECT_TRUE(console_.has_line("Login Success"));
  auto tokens = environment_.tokens().current();
  EXPECT_FALSE(tokens->access_token.empty());
  EXPECT_FALSE(tokens->refresh_token.empty());
  EXPECT_EQ(console_.prompts(), (std::vector<std::string>{"login :", "password :"}));

  const Json recorded = server_->requests();
  auto identity = requests_to(recorded, LOGIN_PATH);
  auto exchange = requests_to(recorded, EXCHANGE_PATH);
  ASSERT_EQ(identity.size(), 1u);
  ASSERT_EQ(exchange.size(), 1u);
  EXPECT_EQ(identity[0]["service"], "iam");
  EXPECT_EQ(identity[0]["method"], "POST");
  // The order is checked apart from the values, since looking a member up by name says nothing
  // about where it stood in the body.
  EXPECT_EQ(body_member_order(identity[0]), (std::vector<std::string>{"username", "password"}));
  EXPECT_EQ(Json::parse(identity[0]["body"].get<std::string>())["username"], "test.user");
  EXPECT_EQ(recorded_header(identity[0], "Authorization"), "<absent>");

  EXPECT_EQ(exchange[0]["service"], "rc");
  EXPECT_EQ(body_member_order(exchange[0]), (std::vector<std::string>{"userId", "clientId", "userAgent"}));
  const Json exchange_body = Json::parse(exchange[0]["body"].get<std::string>());
  EXPECT_EQ(exchange_body["clientId"], "ov-dashboard-demo");
  EXPECT_EQ(exchange_body["userAgent"],
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/137.0.0.0 Safari/537.36");
  // The browser text travels in the body only, and the exchange carries the
  // identity token, not the access token it obtains.
  EXPECT_EQ(recorded_header(exchange[0], "User-Agent").find("Mozilla"), std::string::npos);
  const std::string bearer = recorded_header(exchange[0], "Authorization");
  EXPECT_TRUE(is_bearer(bearer)) << "the token exchange carries no bearer token";
  // The comparison is made inside EXPECT_FALSE, so a failure prints a truth value. EXPECT_EQ or
  // EXPECT_NE would print both tokens into the test output. The other bearer comparisons in these
  // tests are written the same way.
  EXPECT_FALSE(bearer == "Bearer " + tokens->access_token) << "the exchange carried the access token";
  for (const Json& r : {identity[0], exchange[0]}) {
    EXPECT_EQ(recorded_header(r, "Connection"), "close") << r["path"];
    EXPECT_EQ(recorded_header(r, "Content-Type"), "application/json") << r["path"];
    EXPECT_EQ(r["status"], 200) << r["path"];
  }
}

// Each way a login fails, with what the operator sees and the log keeps.
TEST_F(E2eService, LoginFailuresAreReportedAndAskedAgain) {
  const std::string login_url = server_->address("iam") + LOGIN_PATH;
  const std::string exchange_url = server_->address("rc") + EXCHANGE_PATH;
  struct Case {
    const char* name;
    Json rules;
    std::string password;      // empty: the right one
    std::string app_id;        // empty: the right one
    // Only a prefix, because the description of a dropped connection is not fixed here: those
    // cases know no more than "Login Error : ".
    std::string shown_prefix;  // the console line starts with this
    std::string logged;        // the exact WARNING text; empty: same as shown
  };
  // The rules with a count of 1 are spent by the failing login, which lets the second login of the
  // same case succeed. The wrong password and the foreign client need no rule, as the input itself
  // is refused. For the client the identity step succeeds and the exchange gives the 403, and this
  // is the one case where the logged wording differs from the shown one.
  const std::vector<Case> cases = {
      {"wrong password", Json::array(), "not-the-password", "", "Login Error : 401 Unauthorized for Url " + login_url,
       ""},
      {"identity service down", Json::array({Json{{"service", "iam"}, {"status", 503}, {"count", 1}}}), "", "",
       "Login Error : 503 Service Unavailable for Url " + login_url, ""},
      {"identity service redirected, not followed",
       Json::array({Json{{"service", "iam"}, {"status", 302}, {"count", 1},
                         {"headers", {{"Location", "https://127.0.0.1:1/sso/login"}}}}}),
       "", "", "Login Error : 302 Found for Url " + login_url + " (Location: https://127.0.0.1:1/sso/login)", ""},
      {"identity connection dropped", Json::array({Json{{"service", "iam"}, {"action", "drop"}, {"count", 1}}}), "", "",
       "Login Error : ", ""},
      {"client not allowed", Json::array(), "", "some-other-app", "Login Error : 403 Forbidden for Url " + exchange_url,
       "Login Error : 403 Client Error: Forbidden for url: " + exchange_url},
      {"exchange connection dropped",
       Json::array({Json{{"service", "rc"}, {"endpoint", EXCHANGE_PATH}, {"action", "drop"}, {"count", 1}}}), "", "",
       "Login Error : ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset and rules travel in one message, so each case starts from a clean server that already
    // has its own rules in place.
    server_->control({{"reset", true}, {"rules", c.rules}});
    Settings s = test_settings();
    if (!c.app_id.empty()) s.RC_APP_ID = c.app_id;
    // A console per case keeps the count of shown lines at one. TearDown looks only at the
    // fixture's console_, which is why the password is searched for in this one separately below.
    console::RecordingConsole console;
    RunContext run(console, ".", {}, [](double) {});
    ServiceEnvironment environment(s);
    console.answer("").answer(c.password.empty() ? password_ : c.password);
    log_.emplace();  // the case's own lines

    EXPECT_EQ(login(run, environment), LoginResult::Error);
    auto texts = console.texts();
    ASSERT_EQ(texts.size(), 1u) << console.output();
    EXPECT_EQ(texts[0].rfind(c.shown_prefix, 0), 0u) << texts[0];
    // Needed for the dropped connections, whose expected prefix is the bare "Login Error : " and
    // would also match a line with nothing behind it.
    EXPECT_GT(texts[0].size(), std::string("Login Error : ").size()) << "no description";
    EXPECT_EQ(log_lines(), std::vector<std::string>{"WARNING - " + (c.logged.empty() ? texts[0] : c.logged)});
    // This holds for failures of the second step as well: an identity step that succeeded must not
    // leave an access token behind when the exchange fails.
    EXPECT_TRUE(environment.tokens().current()->access_token.empty());
    EXPECT_EQ(console.output().find(password_), std::string::npos);

    // With the right settings the next login, pre-filled with the defaults, succeeds.
    ServiceEnvironment mended(test_settings());
    console.answer("").answer(password_);
    EXPECT_EQ(login(run, mended), LoginResult::Success) << console.output();
  }
}

TEST_F(E2eService, EmptyPasswordExitsWithoutSendingAndUnreadableAnswerIsAnError) {
  console_.answer("").answer("");
  EXPECT_EQ(login(run_, environment_), LoginResult::Exit);
  EXPECT_TRUE(console_.texts().empty());
  EXPECT_TRUE(server_->requests().empty());

  // The rule spoils one answer of the identity service. Unlike a refused status or a dropped
  // connection, which login turns into LoginResult::Error, a body that cannot be read leaves login
  // as an exception.
  server_->control({{"rules", Json::array({Json{{"service", "iam"}, {"action", "not_json"}, {"count", 1}}})}});
  console_.answer("").answer(password_);
  EXPECT_THROW(login(run_, environment_), http::ResponseFormatError);
  EXPECT_TRUE(environment_.tokens().current()->access_token.empty());
}

TEST_F(E2eService, ExpiredTokenIsRefreshedAndTheRetryCarriesTheNewOne) {
  ASSERT_EQ(log_in(), LoginResult::Success);
  // Kept now because the refresh replaces the stored pair, and the checks below have to tell the
  // old token from the new one.
  const std::string first_bearer = environment_.tokens().bearer_authorization();
  ASSERT_TRUE(get_all_organizations(context()).has_value());
  server_->control({{"expire_tokens", true}});
  // Cleared after the login and the first successful call, so that index 0 of the recording is the
  // refused request, 1 the refresh and 2 the retry.
  server_->clear_requests();

  auto organizations = get_all_organizations(context());
  ASSERT_TRUE(organizations.has_value());
  EXPECT_EQ(organizations->size(), expected_["organizations"].size());

  const Json recorded = server_->requests();
  ASSERT_EQ(recorded.size(), 3u) << recorded.dump();
  EXPECT_EQ(recorded[0]["path"], ORGANIZATIONS_PATH);
  EXPECT_EQ(recorded[0]["status"], 401);
  EXPECT_EQ(recorded[1]["path"], REFRESH_PATH);
  EXPECT_EQ(recorded[1]["status"], 200);
  EXPECT_EQ(recorded[2]["path"], ORGANIZATIONS_PATH);
  EXPECT_EQ(recorded[2]["status"], 200);
  // The refresh sends the refused access token and the refresh token; the
  // retried request carries the new access token.
  EXPECT_TRUE(recorded_header(recorded[1], "Authorization") == first_bearer) << "refresh without the refused token";
  EXPECT_EQ(body_member_order(recorded[1]), std::vector<std::string>{"refresh_token"});
  EXPECT_TRUE(recorded_header(recorded[2], "Authorization") == environment_.tokens().bearer_authorization())
      << "retry with an old token";
  EXPECT_FALSE(environment_.tokens().bearer_authorization() == first_bearer) << "the pair was not replaced";

  const std::string url = server_->address("rc") + ORGANIZATIONS_PATH;
  // Three requests but one line: the refused attempt is logged, while the successful refresh and
  // the successful retry add nothing.
  EXPECT_EQ(log_lines(), std::vector<std::string>{"WARNING - Error in get_all_organizations (Attempt 1): 401 "
                                                  "Client Error: Unauthorized for url: " + url});
  EXPECT_EQ(pauses(), std::vector<double>{1.0});
}

// Many workers refused at once: the refreshes run one after the other, each
// from the pair the previous one stored, and every call gets through.
class E2eServiceConcurrency : public E2eService {};

TEST_F(E2eServiceConcurrency, RefusalsOnManyThreadsEachRefreshInTurn) {
  ASSERT_EQ(log_in(), LoginResult::Success);
  // Six threads with four calls each make 24 calls. With 5 uses allowed per token, one token
  // cannot serve them all, so refusals have to occur while other workers are busy.
  server_->control({{"token_max_uses", 5}});
  const Json organization_id = expected_["organizations"][0]["id"];
  std::atomic<int> answered = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    // The threads capture the test's locals by reference and share run_ and environment_ through
    // context(). The joins below must therefore come before any of these locals goes out of scope.
    threads.emplace_back([&] {
      for (int i = 0; i < 4; ++i) {
        auto statistics = _get_organization_statistics(organization_id, context());
        // Counts only complete answers. A call that gives up or comes back without the expected
        // member leaves the total below 24, so the single comparison after the joins covers all
        // threads.
        if (statistics && statistics->contains("totalInclusions")) ++answered;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(answered, 24);
  const Json recorded = server_->requests();
  auto refreshes = requests_to(recorded, REFRESH_PATH);
  EXPECT_GE(refreshes.size(), 1u);
  for (const Json& r : refreshes) EXPECT_EQ(r["status"], 200) << "a refresh was refused";
  for (const auto& line : log_lines()) EXPECT_EQ(line.find("CRITICAL"), std::string::npos) << line;
}

// A failure the policy retries, then success: one WARNING line per failed
// attempt, a pause of 1 s after each, the result of the successful attempt.
TEST_F(E2eService, FailedAttemptsAreRetriedUntilTheServiceAnswers) {
  ASSERT_EQ(log_in(), LoginResult::Success);
  const Json patient = patient_where([](const Json& p) { return p["tubeInRecord"] == "present" && !p["requestMissing"].get<bool>(); });
  const std::string url = server_->address("rc") + RECORD_PATH;
  struct Case {
    const char* name;
    Json rule;
    std::string logged_prefix;
  };
  // A count of 2 makes the first two attempts fail and the third succeed, hence two log lines and
  // two pauses per case. The dropped connection has no fixed description, so for it only the part
  // up to the attempt number is compared.
  const std::vector<Case> cases = {
      {"service unavailable", {{"endpoint", RECORD_PATH}, {"status", 503}, {"count", 2}},
       "503 Server Error: Service Unavailable for url: " + url},
      {"not found", {{"endpoint", RECORD_PATH}, {"status", 404}, {"count", 2}},
       "404 Client Error: Not Found for url: " + url},
      {"connection dropped", {{"endpoint", RECORD_PATH}, {"action", "drop"}, {"count", 2}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The old rules are cleared without a full reset, since the tokens from the login above have
    // to stay valid: the test ends by requiring that no refresh took place.
    server_->control({{"clear_rules", true}, {"rules", Json::array({c.rule})}});
    log_.emplace();  // the case's own lines
    {
      // The inner block releases the lock before the service call. The call pauses after each
      // failed attempt, and the pause callback takes this same mutex, so holding it any longer
      // would block the test for good.
      std::lock_guard lock(pauses_lock_);
      pauses_.clear();
    }
    auto record = get_record_by_patient_id(patient["id"], patient["organizationId"], context());
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ((*record)["record"]["patientId"], patient["id"]);
    auto lines = log_lines();
    // Fatal, because the loop below indexes both lines.
    ASSERT_EQ(lines.size(), 2u);
    for (int n = 1; n <= 2; ++n) {
      std::string prefix = "WARNING - Error in get_record_by_patient_id (Attempt " + std::to_string(n) + "): ";
      EXPECT_EQ(lines[n - 1].rfind(prefix + c.logged_prefix, 0), 0u) << lines[n - 1];
    }
    EXPECT_EQ(pauses(), (std::vector<double>{1.0, 1.0}));
  }
  EXPECT_TRUE(requests_to(server_->requests(), REFRESH_PATH).empty()) << "a refresh without any 401";
}

// A response that is not JSON leaves the call at once, without retry.
TEST_F(E2eService, UnreadableResponseIsNotRetried) {
  ASSERT_EQ(log_in(), LoginResult::Success);
  server_->control({{"rules", Json::array({Json{{"endpoint", STATISTICS_PATH}, {"action", "not_json"}, {"count", 1}}})}});
  EXPECT_THROW(_get_organization_statistics(expected_["organizations"][0]["id"], context()), http::ResponseFormatError);
  // The body "{}" is valid JSON but not a usable statistics answer, and it must be refused like
  // unreadable text. This rule has no count, so a retry would meet it again and show up in the
  // request total.
  server_->control({{"clear_rules", true}, {"rules", Json::array({Json{{"endpoint", STATISTICS_PATH}, {"action", "respond"}, {"body", "{}"}}})}});
  EXPECT_THROW(_get_organization_statistics(expected_["organizations"][0]["id"], context()), http::ResponseFormatError);
  // Two calls and two requests: neither call tried a second time.
  EXPECT_EQ(requests_to(server_->requests(), STATISTICS_PATH).size(), 2u);
  EXPECT_TRUE(log_lines().empty());
  EXPECT_TRUE(pauses().empty());
}

// Every body's members in the documented order, and the headers every data
// request carries.
TEST_F(E2eService, DataRequestsCarryTheirBodiesInOrderAndTheirHeaders) {
  ASSERT_EQ(log_in(), LoginResult::Success);
  server_->clear_requests();
  // The tube request below must find a stored request with the same tubeId, so the patient needs a
  // tube in the record and a request that is not missing.
  const Json patient = patient_where([](const Json& p) { return p["tubeInRecord"] == "present" && !p["requestMissing"].get<bool>(); });
  const Json& centre = patient["organizationId"];

  // The order of these six calls fixes the indexes used on the recording further down. Moving or
  // adding a call means renumbering those checks.
  ASSERT_TRUE(get_all_organizations(context()));
  auto statistics = _get_organization_statistics(centre, context());
  ASSERT_TRUE(statistics);
  EXPECT_TRUE(statistics->contains("totalInclusions"));
  auto inclusions = get_organization_inclusions(centre, 1000, 1, context());
  ASSERT_TRUE(inclusions && inclusions->is_array());
  auto record = get_record_by_patient_id(patient["id"], centre, context());
  ASSERT_TRUE(record);
  auto request = get_request_by_tube_id(patient["tubeId"], context());
  ASSERT_TRUE(request);
  auto questionnaires = get_all_questionnaires_by_patient(patient["id"], record, context());
  ASSERT_TRUE(questionnaires && questionnaires->is_object());

  const Json recorded = server_->requests();
  ASSERT_EQ(recorded.size(), 6u) << "one request per operation";
  // One value serves all six requests because no refresh is expected between them.
  const std::string bearer = environment_.tokens().bearer_authorization();
  for (const Json& r : recorded) {
    SCOPED_TRACE(r["path"].get<std::string>());
    EXPECT_EQ(r["status"], 200);
    EXPECT_EQ(recorded_header(r, "Connection"), "close");
    EXPECT_TRUE(recorded_header(r, "Authorization") == bearer) << "not the current bearer token";
    if (r["method"] == "POST") {
      EXPECT_EQ(recorded_header(r, "Content-Type"), "application/json");
    }
  }
  EXPECT_EQ(recorded[0]["method"], "GET");
  EXPECT_EQ(recorded[0]["target"], ORGANIZATIONS_PATH);
  EXPECT_EQ(recorded[0]["body"], "");

  EXPECT_EQ(recorded[1]["path"], STATISTICS_PATH);
  EXPECT_EQ(body_member_order(recorded[1]), (std::vector<std::string>{"protocolId", "center", "excludedCenters"}));
  EXPECT_EQ(Json::parse(recorded[1]["body"].get<std::string>()),
            (Json{{"protocolId", "orvanel-2023-01"}, {"center", centre}, {"excludedCenters", {"excluded-1", "excluded-2"}}}));

  // The target is the path together with its query. The arguments 1000 and 1 of the call above
  // must appear as limit and page, in that order.
  EXPECT_EQ(recorded[2]["target"], std::string(SEARCH_PATH) + "?limit=1000&page=1");
  EXPECT_EQ(body_member_order(recorded[2]), (std::vector<std::string>{"protocolId", "center", "keywords"}));
  // The empty search text is sent as a member and not left out.
  EXPECT_EQ(Json::parse(recorded[2]["body"].get<std::string>())["keywords"], "");

  EXPECT_EQ(recorded[3]["path"], RECORD_PATH);
  EXPECT_EQ(Json::parse(recorded[3]["body"].get<std::string>()),
            (Json{{"center", centre}, {"patientId", patient["id"]}, {"mode", "exchange"}, {"state", "ongoing"},
                  {"includeTrevanor", false}, {"sourceClient", "pro_prm"}}));
  EXPECT_EQ(body_member_order(recorded[3]), (std::vector<std::string>{"center", "patientId", "mode", "state",
                                                                      "includeTrevanor", "sourceClient"}));

  EXPECT_EQ(recorded[4]["service"], "gdd");
  EXPECT_EQ(recorded[4]["method"], "GET");
  EXPECT_EQ(recorded[4]["query"], "isAdmin=true&organization=undefined");
  EXPECT_EQ((*request)["tubeId"], patient["tubeId"]);

  EXPECT_EQ(recorded[5]["path"], SURVEYS_PATH);
  // Only the first member is checked here, because the end of this body depends on whether the
  // record has blocked versions.
  EXPECT_EQ(body_member_order(recorded[5]).front(), "context");
  EXPECT_EQ(Json::parse(recorded[5]["body"].get<std::string>())["subject"], patient["id"]);
}

// Tube identifiers go into the path as one percent-encoded segment.
TEST_F(E2eService, TubeIdentifiersArePercentEncodedIntoOneSegment) {
  ASSERT_EQ(log_in(), LoginResult::Success);
  const std::string base = "/api/requests/by-tube-id/";
  const std::string query = "?isAdmin=true&organization=undefined";
  struct Case {
    std::string tube, target;
  };
  // A raw "?" would begin the query, "#" a fragment and "/" a further segment. In the last case
  // they become %3F, %23 and %2F, the percent sign itself becomes %25, and the space becomes %20
  // rather than a plus sign.
  const std::vector<Case> cases = {
      {"undefined", base + "undefined" + query},
      {"$$$$ No Data", base + "%24%24%24%24%20No%20Data" + query},
      {"a/b?c#d%e f", base + "a%2Fb%3Fc%23d%25e%20f" + query},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tube);
    server_->clear_requests();
    auto answer = get_request_by_tube_id(c.tube, context());
    ASSERT_TRUE(answer.has_value());
    // A null answer inside a filled optional is a successful call that found nothing. An empty
    // optional, ruled out just above, would mean that the call itself gave no result.
    EXPECT_TRUE(answer->is_null()) << "an unknown tube gives the configured null answer";
    const Json recorded = server_->requests();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0]["target"], c.target);
    EXPECT_EQ(recorded[0]["path"], base + c.tube) << "the server decodes one segment back to the identifier";
    EXPECT_EQ(recorded[0]["query"], "isAdmin=true&organization=undefined");
  }
  // The study's one tube label with a slash reaches its own request.
  const Json patient = patient_where([](const Json& p) {
    // The type is tested first, since reading a label that is not a string as std::string would
    // throw. The && stops before that can happen.
    return p["tubeId"].is_string() && p["tubeId"].get<std::string>().find('/') != std::string::npos &&
           !p["requestMissing"].get<bool>();
  });
  auto request = get_request_by_tube_id(patient["tubeId"], context());
  ASSERT_TRUE(request && request->is_object());
  EXPECT_EQ((*request)["tubeId"], patient["tubeId"]);
}

// The record's blocked questionnaire versions travel as the last member of
// the questionnaire request when there are any, and not at all otherwise.
TEST_F(E2eService, BlockedQuestionnaireVersionsAreSentOnlyWhenPresent) {
  ASSERT_EQ(log_in(), LoginResult::Success);
  auto has_blocked = [](const Json& p) { return p["blockedQcmVersions"].is_array() && !p["blockedQcmVersions"].empty(); };
  const Json blocked = patient_where(has_blocked);
  // Having protocol inclusions is required so that this patient stands for an empty list within an
  // inclusion, and does not fall together with the case that has no inclusions at all.
  const Json unblocked = patient_where([&](const Json& p) {
    return p["hasProtocolInclusions"].get<bool>() && !has_blocked(p) && p["statusLabel"] == "INCLUSE";
  });
  const Json without_inclusions = patient_where([](const Json& p) { return !p["hasProtocolInclusions"].get<bool>(); });

  struct Case {
    const char* name;
    Json patient;
    bool with_record;
    bool sends_blocked;
  };
  // The last case takes the patient who does have blocked versions but passes no record, which
  // shows that the versions come from the record argument and not from the patient's identifier.
  const std::vector<Case> cases = {
      {"blocked versions", blocked, true, true},
      {"empty blocked list", unblocked, true, false},
      {"no protocol_inclusions", without_inclusions, true, false},
      {"no record", blocked, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Json> record;
    if (c.with_record) {
      record = get_record_by_patient_id(c.patient["id"], c.patient["organizationId"], context());
      ASSERT_TRUE(record);
    }
    // Placed after the record request, so that exactly one request is left to examine.
    server_->clear_requests();
    auto questionnaires = get_all_questionnaires_by_patient(c.patient["id"], record, context());
    ASSERT_TRUE(questionnaires && !questionnaires->empty());
    const Json recorded = server_->requests();
    ASSERT_EQ(recorded.size(), 1u);
    std::vector<std::string> order = {"context", "subject"};
    if (c.sends_blocked) order.push_back("blockedQcmVersions");
    EXPECT_EQ(body_member_order(recorded[0]), order);
    const Json body = Json::parse(recorded[0]["body"].get<std::string>());
    EXPECT_EQ(body["context"], "clinic_research");
    if (c.sends_blocked) {
      // Dereferencing the record is allowed here because the one case that sends blocked versions
      // is also a case with a record.
      EXPECT_EQ(body["blockedQcmVersions"], (*record)["record"]["protocol_inclusions"][0]["blockedQcmVersions"]);
    }
    // Every entry of the map is filed under its questionnaire's identifier.
    for (const auto& [id, entry] : questionnaires->items()) {
      EXPECT_EQ(entry["questionnaire"]["id"], id);
      EXPECT_TRUE(entry["answers"].is_object()) << id;
    }
  }
}

// The server's certificate is checked against the configured authorities
// only, also after a session with the right authority was established.
TEST_F(E2eService, ServerSignedByAnotherAuthorityIsRefused) {
  ASSERT_EQ(log_in(), LoginResult::Success);
  test::make_test_ca(folder_ / "other_ca");
  Settings s = test_settings();
  s.CA_BUNDLE = (folder_ / "other_ca" / "ca.crt").string();
  // Clients of this environment trust only the other authority.
  ServiceEnvironment other_authority(s);
  // From here on an entry in the recording could only come from a client that trusts the other
  // authority, so the list has to be empty at the end.
  server_->clear_requests();

  console_.answer("").answer(password_);
  EXPECT_EQ(login(run_, other_authority), LoginResult::Error);
  // console_ already holds the lines of the successful login at the top of the test, so the
  // refusal is read from the last line.
  auto texts = console_.texts();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back().rfind("Login Error : ", 0), 0u) << texts.back();
  // The status failures of a login contain " for Url ". Its absence shows that no HTTP answer was
  // received at all.
  EXPECT_EQ(texts.back().find(" for Url "), std::string::npos) << "a refused certificate is no status failure";

  // The valid pair is copied over so that the next call does have tokens, and its failure comes
  // from the connection and not from a missing login.
  other_authority.tokens().store(*environment_.tokens().current());
  // Called with run and environment directly, this function lets the TransportFailure out. The
  // calls made through context() log a dropped connection and try again.
  EXPECT_THROW(service_requests::get_all_organizations(run_, other_authority), http::TransportFailure);
  EXPECT_TRUE(server_->requests().empty()) << "a request got through an untrusted connection";
}

}  // namespace
}  // namespace ov
