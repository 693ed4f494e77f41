// Starts the real ov_study_server process on free ports with a certificate
// authority made by make_test_ca.sh, and talks to it over verified HTTPS.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "platform/json/value.h"
#include "platform/testing/scratch_dir.h"

// POSIX leaves this declaration to the program. SetUpTestSuite hands it to posix_spawn, so the
// server inherits the test's environment unchanged.
extern char** environ;

namespace ov::study {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, not an error, so the failure only shows when
// a caller parses the result as JSON.
std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int port_of(const std::string& address) { return std::stoi(address.substr(address.rfind(':') + 1)); }

// One server process serves the whole suite, so its state is static and outlives each test object.
// SetUp asks for a reset before each test, because tests leave limits and fault rules behind in
// the shared process.
class E2eStudyServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_.emplace();
    dir_ = scratch_->path();
    // The quotes keep a path with spaces as one shell word. Only standard output is discarded, so
    // the script's error messages still reach the test log.
    const std::string make_ca = std::string("sh '") + OV_MAKE_TEST_CA_SCRIPT + "' '" + dir_.string() + "' > /dev/null";
    ASSERT_EQ(std::system(make_ca.c_str()), 0);

    const std::string tls = dir_.string(), ports = (dir_ / "ports.json").string(), dump = (dir_ / "expected.json").string();
    std::vector<std::string> args = {OV_STUDY_SERVER_BINARY, "--tls-dir", tls, "--ports-file", ports, "--dump-expected", dump,
                                     "--seed", "3", "--size", "3", "--user", "test.user", "--password", "pw-for-test",
                                     "--app-id", "test-app"};
    // The pointers lead into the strings of args, so args must stay unchanged until posix_spawn
    // returns. The list has to end with a null pointer.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = (dir_ / "stdout.txt").string();
    // Descriptor 1 of the child goes to a file, which PrintsItsAddressesOnStdout reads back later.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A result of 0 means only that the process was created, not that it is listening yet.
    ASSERT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    // The ports file is the sign that the server is ready. The wait lasts at most 200 times 50 ms,
    // about 10 seconds.
    for (int i = 0; i < 200 && !fs::exists(ports); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(fs::exists(ports)) << "the server did not start";
    addresses_ = Json::parse(read_file(ports));
    // Read as soon as the ports file exists, so the server has to finish this dump before it
    // writes the ports.
    expected_ = Json::parse(read_file(dump));
  }

  static void TearDownTestSuite() {
    // The test for a positive pid matters: kill with -1 would signal every process this user may
    // signal.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      exit_status_ok_ = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      // The derived parallel suite uses these same static members and starts a server of its own,
      // so the pid of an ended process must not remain here.
      pid_ = -1;
    }
    // Comes after waitpid, because the server's certificates and output file live in this
    // directory while it runs.
    scratch_.reset();
  }

  void SetUp() override {
    // When suite setup stopped before the ports were read, this ends the test before post looks up
    // an address.
    ASSERT_TRUE(addresses_.is_object());
    // Without it, a token_max_uses of 1 or an unspent fault rule from one test could reach the
    // next. The assertion checks that an answer came, not its status.
    ASSERT_TRUE(post("rc", "/__control", R"({"reset": true})"));
  }

  static std::unique_ptr<httplib::SSLClient> client(const std::string& service, bool trust_ca = true) {
    auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", port_of(addresses_[service].get<std::string>()));
    if (trust_ca) c->set_ca_cert_path((dir_ / "ca.crt").string().c_str());
    // Stays on even when trust_ca is false. The handshake then fails because nothing vouches for
    // the test authority, and the untrusted client test relies on that.
    c->enable_server_certificate_verification(true);
    // Both limits are in seconds. A server that hangs gives an empty result instead of blocking
    // the test run.
    c->set_connection_timeout(5);
    c->set_read_timeout(10);
    return c;
  }

  // Opens a new connection for each call. The result is false when no HTTP answer came, so callers
  // must check it before reading the status. An empty bearer sends no Authorization header, as for
  // login and control calls.
  static httplib::Result post(const std::string& service, const std::string& path, const std::string& body,
                              const std::string& bearer = "") {
    httplib::Headers h = {{"Connection", "close"}};
    if (!bearer.empty()) h.emplace("Authorization", "Bearer " + bearer);
    return client(service)->Post(path.c_str(), h, body, "application/json");
  }

  static httplib::Result get(const std::string& service, const std::string& path, const std::string& bearer) {
    return client(service)->Get(path.c_str(), {{"Connection", "close"}, {"Authorization", "Bearer " + bearer}});
  }

  // Login and token exchange; returns the pair's JSON.
  static Json log_in() {
    auto r1 = post("iam", "/api/auth/kelvora-pro/login", R"({"username":"test.user","password":"pw-for-test"})");
    // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
    // returns Json. On failure the caller gets a null value.
    EXPECT_TRUE(r1 && r1->status == 200);
    if (!r1 || r1->status != 200) return Json();
    const Json id = Json::parse(r1->body);
    // The order of the members counts: LoginThenOrganizationsOverVerifiedTls checks it in the
    // recorded body.
    const Json exchange{{"userId", id["userId"]}, {"clientId", "test-app"}, {"userAgent", "Mozilla/5.0 (test)"}};
    // The identity token is the bearer for this one call; the tests use the pair that comes back
    // for everything after it.
    auto r2 = post("rc", "/api/auth/config-token", exchange.dump(), id["access_token"]);
    EXPECT_TRUE(r2 && r2->status == 200);
    return r2 && r2->status == 200 ? Json::parse(r2->body) : Json();
  }

  static inline std::optional<test::ScratchDir> scratch_;  // the certificates and files of the suite
  static inline fs::path dir_;
  // -1 means that no server is running.
  static inline pid_t pid_ = -1;
  static inline Json addresses_;
  static inline Json expected_;
  static inline bool exit_status_ok_ = false;
};

TEST_F(E2eStudyServer, PrintsItsAddressesOnStdout) {
  const std::string line = read_file(dir_ / "stdout.txt");
  // Parsing rejects text after the first JSON value, so this also fails if the server prints
  // anything more than its addresses.
  EXPECT_EQ(Json::parse(line), addresses_);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  for (const char* s : {"iam", "rc", "gdd"}) EXPECT_EQ(addresses_[s].get<std::string>().rfind("https://127.0.0.1:", 0), 0u);
  EXPECT_EQ(line.find("pw-for-test"), std::string::npos);
}

TEST_F(E2eStudyServer, LoginThenOrganizationsOverVerifiedTls) {
  const Json pair = log_in();
  ASSERT_TRUE(pair.contains("access_token") && pair.contains("refresh_token"));
  auto res = get("rc", "/api/inclusions/getAllOrganizations", pair["access_token"]);
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  const Json orgs = Json::parse(res->body);
  ASSERT_EQ(orgs.size(), 3u);
  // Compared as sets, so the order in which the organizations are served is free.
  std::set<std::string> served, expected;
  for (const Json& o : orgs) served.insert(o["id"].get<std::string>());
  for (const Json& o : expected_["organizations"]) expected.insert(o["id"].get<std::string>());
  EXPECT_EQ(served, expected);

  // The recording keeps the exchange body exactly as sent.
  auto recorded = client("rc")->Get("/__requests");
  ASSERT_TRUE(recorded);
  const Json requests = Json::parse(recorded->body);
  bool seen_exchange = false;
  for (const Json& r : requests) {
    if (r["path"] != "/api/auth/config-token") continue;
    seen_exchange = true;
    const std::string body = r["body"];
    // Sorted members would put clientId before userId, so this fails if anything on the way
    // reorders the body.
    EXPECT_LT(body.find("userId"), body.find("clientId"));
    EXPECT_LT(body.find("clientId"), body.find("userAgent"));
    EXPECT_EQ(r["status"], 200);
  }
  // Without this the test would pass when the loop found no exchange to check.
  EXPECT_TRUE(seen_exchange);
}

TEST_F(E2eStudyServer, UntrustedClientIsRefusedAndWrongPasswordGets401) {
  // The connection ends during the TLS handshake, so there is no status to compare, only an empty
  // result.
  auto untrusted = client("iam", false)->Post("/api/auth/kelvora-pro/login", R"({})", "application/json");
  EXPECT_FALSE(untrusted);
  auto wrong = post("iam", "/api/auth/kelvora-pro/login", R"({"username":"test.user","password":"nope"})");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 401);
}

TEST_F(E2eStudyServer, ExpiredTokenIsRefusedUntilRefreshed) {
  const Json pair = log_in();
  // Set after the login, so the limit has to apply to a token already handed out: its first use
  // gives 200 and its second 401.
  ASSERT_TRUE(post("rc", "/__control", R"({"token_max_uses": 1})"));
  auto first = get("rc", "/api/inclusions/getAllOrganizations", pair["access_token"]);
  auto second = get("rc", "/api/inclusions/getAllOrganizations", pair["access_token"]);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(second->status, 401);
  // The bearer here is the spent access token, so refreshing must work without a live one.
  auto refreshed = post("rc", "/api/auth/refreshToken", Json{{"refresh_token", pair["refresh_token"]}}.dump(), pair["access_token"]);
  ASSERT_TRUE(refreshed);
  ASSERT_EQ(refreshed->status, 200);
  const Json fresh = Json::parse(refreshed->body);
  EXPECT_NE(fresh["access_token"], pair["access_token"]);
  auto third = get("rc", "/api/inclusions/getAllOrganizations", fresh["access_token"]);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->status, 200);
  // A refresh token serves once.
  auto again = post("rc", "/api/auth/refreshToken", Json{{"refresh_token", pair["refresh_token"]}}.dump(), pair["access_token"]);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 401);
}

TEST_F(E2eStudyServer, ForgottenTokensNeedANewLogin) {
  const Json pair = log_in();
  // Both halves of the pair must go: the access token is refused, and the refresh token cannot
  // bring it back.
  ASSERT_TRUE(post("rc", "/__control", R"({"forget_tokens": true})"));
  auto refused = get("rc", "/api/inclusions/getAllOrganizations", pair["access_token"]);
  auto refresh = post("rc", "/api/auth/refreshToken", Json{{"refresh_token", pair["refresh_token"]}}.dump(),
                      pair["access_token"]);
  ASSERT_TRUE(refused && refresh);
  EXPECT_EQ(refused->status, 401);
  EXPECT_EQ(refresh->status, 401);
  auto fresh = get("rc", "/api/inclusions/getAllOrganizations", log_in()["access_token"]);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->status, 200);
}

TEST_F(E2eStudyServer, AFaultAnswerCarriesTheRuleHeaders) {
  const std::string token = log_in()["access_token"];
  // Each rule serves once and they apply in order, so the first request gets 429 and the second
  // 302. The client does not follow redirects by default, so the 302 itself is seen.
  ASSERT_TRUE(post("rc", "/__control", R"({"rules": [
      {"endpoint": "/api/inclusions/getAllOrganizations", "status": 429, "count": 1, "headers": {"Retry-After": "2"}},
      {"endpoint": "/api/inclusions/getAllOrganizations", "status": 302, "count": 1,
       "headers": {"Location": "https://127.0.0.1:1/elsewhere"}}]})"));
  auto limited = get("rc", "/api/inclusions/getAllOrganizations", token);
  auto moved = get("rc", "/api/inclusions/getAllOrganizations", token);
  ASSERT_TRUE(limited && moved);
  EXPECT_EQ(limited->status, 429);
  EXPECT_EQ(limited->get_header_value("Retry-After"), "2");
  EXPECT_EQ(moved->status, 302);
  EXPECT_EQ(moved->get_header_value("Location"), "https://127.0.0.1:1/elsewhere");
  // Headers given as a list, a value that is not a string, and a value whose line break would
  // start a second header must each be refused.
  for (const char* bad : {R"({"rules": [{"headers": ["Retry-After"]}]})", R"({"rules": [{"headers": {"A": 1}}]})",
                          R"({"rules": [{"headers": {"A": "x\r\nB: y"}}]})"}) {
    auto refused = post("rc", "/__control", bad);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400) << bad;
  }
}

TEST_F(E2eStudyServer, InjectedDropNotJsonAndStatusFaults) {
  const Json pair = log_in();
  const std::string token = pair["access_token"];
  // Four requests use up the three rules: no answer, then 200 with a body that is not JSON, then
  // 500, then the normal 200.
  ASSERT_TRUE(post("rc", "/__control", R"({"rules": [
      {"endpoint": "/api/inclusions/getAllOrganizations", "action": "drop", "count": 1},
      {"endpoint": "/api/inclusions/getAllOrganizations", "action": "not_json", "count": 1},
      {"endpoint": "/api/inclusions/getAllOrganizations", "status": 500, "count": 1}]})"));
  EXPECT_FALSE(get("rc", "/api/inclusions/getAllOrganizations", token));
  auto not_json = get("rc", "/api/inclusions/getAllOrganizations", token);
  ASSERT_TRUE(not_json);
  EXPECT_EQ(not_json->status, 200);
  // With exceptions turned off, a failed parse returns a discarded value.
  EXPECT_TRUE(Json::parse(not_json->body, nullptr, false).is_discarded());
  auto failed = get("rc", "/api/inclusions/getAllOrganizations", token);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, 500);
  auto ok = get("rc", "/api/inclusions/getAllOrganizations", token);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
}

TEST_F(E2eStudyServer, PatientRoadFromInclusionToLaboratoryRequest) {
  const std::string token = log_in()["access_token"];
  int requests_found = 0, slashed = 0;
  for (const Json& org : expected_["organizations"]) {
    const Json search{{"protocolId", expected_["protocolId"]}, {"center", org["id"]}, {"keywords", ""}};
    // The limit of 1000 is meant to fit a center's patients on one page, so the size can be
    // compared with patients_count.
    auto inclusions = post("rc", "/api/inclusions/search?limit=1000&page=1", search.dump(), token);
    ASSERT_TRUE(inclusions);
    ASSERT_EQ(inclusions->status, 200);
    const Json data = Json::parse(inclusions->body)["data"];
    ASSERT_EQ(data.size(), org["patients_count"].get<std::size_t>());
    for (const Json& inc : data) {
      const Json body{{"center", org["id"]}, {"patientId", inc["id"]}, {"mode", "exchange"}, {"state", "ongoing"},
                      {"includeTrevanor", false}, {"sourceClient", "pro_prm"}};
      auto record = post("rc", "/api/records/byPatient", body.dump(), token);
      ASSERT_TRUE(record);
      ASSERT_EQ(record->status, 200);
      const Json rec = Json::parse(record->body);
      const Json* crd = rec["record"].contains("clinicResearchData") ? &rec["record"]["clinicResearchData"] : nullptr;
      // Patients without a laboratory request or tube are skipped. The order of the conditions
      // keeps the index 0 from being read on a missing or empty list.
      if (!crd || crd->empty() || !(*crd)[0]["requestMetaData"]["tubeId"].is_string()) continue;
      const std::string tube = (*crd)[0]["requestMetaData"]["tubeId"];
      std::string segment;
      // A slash in a tube number must not split the path: "12/34" is sent as "12%2F34".
      for (char c : tube) segment += c == '/' ? std::string("%2F") : std::string(1, c);
      const std::string query = "?isAdmin=true&organization=undefined";
      auto lab = get("gdd", "/api/requests/by-tube-id/" + segment + query, token);
      ASSERT_TRUE(lab);
      ASSERT_EQ(lab->status, 200) << tube;
      const Json request = Json::parse(lab->body);
      if (request.is_object()) {
        EXPECT_EQ(request["tubeId"], tube);
        ++requests_found;
      } else {
        EXPECT_TRUE(request.is_null()) << "an unknown tube is answered with null";
      }
      if (segment != tube) {
        ++slashed;
        // The same tube with a bare slash makes one path segment too many, so no route matches it.
        auto unencoded = get("gdd", "/api/requests/by-tube-id/" + tube + query, token);
        ASSERT_TRUE(unencoded);
        EXPECT_EQ(unencoded->status, 404);
      }
    }
  }
  // Null is an accepted answer above, so this makes sure that some tubes were really found.
  EXPECT_GT(requests_found, 0);
  // Holds for the study generated with the suite's seed and size; changing either may change this
  // count.
  EXPECT_EQ(slashed, 1);
}

// The dashboard opens a new connection per request from up to ~52 threads.
class E2eParallelStudyServer : public E2eStudyServer {};

TEST_F(E2eParallelStudyServer, FiftyTwoClientsAtOnceAreAllServedAndRecorded) {
  const std::string token = log_in()["access_token"];
  // Done after the login, so the recording holds only the requests of the threads below.
  ASSERT_TRUE(post("rc", "/__requests/clear", "{}"));
  const Json& patients = expected_["patients"];
  constexpr int kThreads = 52, kEach = 4;
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < kEach; ++k) {
        // Spreads the threads over the patients and wraps at the end: thread 1 at k = 2 takes
        // number 6, modulo the patient count.
        const Json& p = patients[static_cast<std::size_t>((t * kEach + k) % patients.size())];
        const Json body{{"center", p["organizationId"]}, {"patientId", p["id"]}};
        auto res = post("rc", "/api/records/byPatient", body.dump(), token);
        // Comparing the patient id catches an answer meant for another connection, which a status
        // of 200 alone would hide.
        if (res && res->status == 200 && Json::parse(res->body)["record"]["patientId"] == p["id"]) ++ok;
      }
    });
  }
  // The threads use this function's locals by reference, so all must end before the counter is
  // read or the test returns.
  for (auto& th : threads) th.join();
  EXPECT_EQ(ok.load(), kThreads * kEach);
  auto recorded = client("rc")->Get("/__requests");
  ASSERT_TRUE(recorded);
  const Json requests = Json::parse(recorded->body);
  ASSERT_EQ(requests.size(), static_cast<std::size_t>(kThreads * kEach));
  // Strictly rising numbers show that no two simultaneous requests shared one and that the list
  // keeps their order. The size check above expects 52 times 4, or 208.
  for (std::size_t i = 1; i < requests.size(); ++i) EXPECT_LT(requests[i - 1]["seq"], requests[i]["seq"]);
}

}  // namespace
}  // namespace ov::study
