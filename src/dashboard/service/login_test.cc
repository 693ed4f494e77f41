#include "dashboard/service/login.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "dashboard/service/service_test_support.h"
#include "platform/http/http_failures.h"
#include "platform/json/value.h"

namespace ov {
namespace {

using test::header_of;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* LOGIN_URL = "https://iam.test/api/auth/kelvora-pro/login";
constexpr const char* EXCHANGE_URL = "https://rc.test/api/auth/config-token";
constexpr const char* REFRESH_URL = "https://rc.test/api/auth/refreshToken";

class LoginTest : public test::ServiceTest {
 protected:
  // The identity service and the token exchange, each answering with the
  // given status (a failure status gets an empty JSON body).
  void serve_login(long identity_status, long exchange_status) {
    server->set_handler([=](const http::Request& request) {
      if (request.url == LOGIN_URL)
        return http::fake_response(identity_status, R"({"access_token": "id-token", "userId": 4242})");
      if (request.url == EXCHANGE_URL)
        return http::fake_response(exchange_status, R"({"access_token": "acc", "refresh_token": "ref"})");
      return http::fake_response(404, "{}");
    });
  }
  std::string everything_shown() { return console.output(); }
  std::string everything_logged() {
    std::string all;
    for (const auto& line : log_lines()) all += line + "\n";
    return all;
  }
};

TEST_F(LoginTest, SuccessSendsBothStepsAndStoresTheTokenPair) {
  serve_login(200, 200);
  console.answer("").answer("s3cret!");  // the user name keeps its default

  EXPECT_EQ(login(run, environment), LoginResult::Success);

  auto requests = server->requests();
  ASSERT_EQ(requests.size(), 2u);
  const auto& identity = requests[0];
  EXPECT_EQ(identity.method, "POST");
  EXPECT_EQ(identity.url, LOGIN_URL);
  EXPECT_EQ(identity.body, R"({"username":"default.user","password":"s3cret!"})");
  EXPECT_EQ(identity.timeout_seconds, 20);
  EXPECT_EQ(header_of(identity, "Authorization"), "<absent>");
  EXPECT_EQ(header_of(identity, "Connection"), "close");

  const auto& exchange = requests[1];
  EXPECT_EQ(exchange.method, "POST");
  EXPECT_EQ(exchange.url, EXCHANGE_URL);
  EXPECT_EQ(header_of(exchange, "Authorization"), "Bearer id-token");
  EXPECT_EQ(exchange.body,
            R"({"userId":4242,"clientId":"11111111-2222-3333-4444-555555555555","userAgent":"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/137.0.0.0 Safari/537.36"})");
  EXPECT_EQ(exchange.timeout_seconds, 20);
  EXPECT_EQ(header_of(exchange, "User-Agent"), "<absent>");

  EXPECT_EQ(environment.tokens().current()->access_token, "acc");
  EXPECT_EQ(environment.tokens().current()->refresh_token, "ref");
  EXPECT_THAT(console.texts(), ElementsAre("", "Login Success"));
  EXPECT_THAT(console.prompts(), ElementsAre("login :", "password :"));
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(LoginTest, EmptyOrAbandonedAnswersExitWithoutRequestOrMessage) {
  struct Case {
    const char* name;
    std::vector<std::optional<std::string>> answers;
  };
  std::vector<Case> cases = {
      {"default user, empty password", {"", ""}},
      {"user abandoned", {std::nullopt}},
      {"password abandoned", {"bob", std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& a : c.answers) {
      if (a) console.answer(*a);
      else console.answer_no_answer();
    }
    EXPECT_EQ(login(run, environment), LoginResult::Exit);
  }
  // An empty user name (no default configured) exits as well.
  Settings s = test::test_settings();
  s.DEFAULT_USER_NAME.clear();
  ServiceEnvironment without_default_user(s, fake_clients());
  console.answer("").answer("pw");
  EXPECT_EQ(login(run, without_default_user), LoginResult::Exit);

  EXPECT_EQ(server->request_count(), 0u);
  EXPECT_TRUE(console.texts().empty());
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(LoginTest, RefusedCredentialsReportStatusAndAddressThenAskAgainWithDefaults) {
  serve_login(401, 200);
  console.answer("alice").answer("wrong-pass").answer("").answer("");
  EXPECT_EQ(login(run, environment), LoginResult::Error);
  const std::string message = std::string("Login Error : 401 Unauthorized for Url ") + LOGIN_URL;
  EXPECT_THAT(console.texts(), ElementsAre(message));
  EXPECT_THAT(log_lines(), ElementsAre("WARNING - " + message));
  EXPECT_EQ(server->request_count(), 1u);

  // The next call offers the defaults again, not "alice": empty answers
  // give the default user and an empty password, hence Exit.
  EXPECT_EQ(login(run, environment), LoginResult::Exit);
  EXPECT_EQ(console.prompts().size(), 4u);
  EXPECT_THAT(everything_shown() + everything_logged(), Not(HasSubstr("wrong-pass")));
}

TEST_F(LoginTest, ExchangeFailuresShowTheStatusButLogTheFullDescription) {
  serve_login(200, 403);
  console.answer("alice").answer("pw-123");
  EXPECT_EQ(login(run, environment), LoginResult::Error);
  EXPECT_THAT(console.texts(), ElementsAre(std::string("Login Error : 403 Forbidden for Url ") + EXCHANGE_URL));
  EXPECT_THAT(log_lines(),
              ElementsAre(std::string("WARNING - Login Error : 403 Client Error: Forbidden for url: ") + EXCHANGE_URL));
  EXPECT_THAT(everything_shown() + everything_logged(), Not(HasSubstr("id-token")));
}

TEST_F(LoginTest, StatusFailuresNameTheReasonPhraseAndWhereARedirectPointed) {
  struct Case {
    const char* label;
    http::Response answer;
    std::string shown;
  };
  auto answer = [](long status, const char* reason, http::Headers headers = {}) {
    http::Response response = http::fake_response(status, "<html>gateway</html>");
    response.reason = reason;
    response.headers = std::move(headers);
    return response;
  };
  const std::string at = std::string(" for Url ") + LOGIN_URL;
  const Case cases[] = {
      {"the gateway's own phrase", answer(502, "Bad Gateway"), "Login Error : 502 Bad Gateway" + at},
      {"no phrase: the standard one", answer(503, ""), "Login Error : 503 Service Unavailable" + at},
      {"no phrase known", answer(599, ""), "Login Error : 599" + at},
      {"a redirect, not followed", answer(302, "Found", {{"location", "https://sso.test/login?next=%2F"}}),
       "Login Error : 302 Found" + at + " (Location: https://sso.test/login?next=%2F)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    server->set_handler([&c](const http::Request&) { return c.answer; });
    console.answer("alice").answer("pw-123");
    EXPECT_EQ(login(run, environment), LoginResult::Error);
    EXPECT_EQ(console.texts().back(), c.shown);
    EXPECT_EQ(log_lines().back(), "WARNING - " + c.shown);
  }
  EXPECT_EQ(server->request_count(), 4u) << "no redirect is followed";
}

// Unattended, a login that fails on a passing fault is tried again with
// growing pauses, each try logged; a refusal still ends it at once, and an
// operator at the keyboard is never kept waiting.
TEST_F(LoginTest, UnattendedLoginRidesOutPassingFaultsButNotARefusal) {
  struct Case {
    const char* label;
    LoginRetry retry;
    std::vector<long> identity;  // the answers of the identity service, in turn (0: no connection); then 200
    long exchange;
    std::optional<LoginResult> result;  // nothing: LoginUnavailableError
    std::vector<double> pauses;
  };
  const Case cases[] = {
      {"two 503 then in", LoginRetry::OnPassingFault, {503, 503}, 200, LoginResult::Success, {1, 2}},
      {"no connection, a 504, then in", LoginRetry::OnPassingFault, {0, 504}, 200, LoginResult::Success, {1, 2}},
      {"down for good", LoginRetry::OnPassingFault, {502, 502, 502, 502, 502, 502}, 200, std::nullopt, {1, 2, 4, 8}},
      {"the exchange behind a gateway", LoginRetry::OnPassingFault, {}, 503, std::nullopt, {1, 2, 4, 8}},
      {"refused", LoginRetry::OnPassingFault, {401}, 200, LoginResult::Error, {}},
      {"forbidden exchange", LoginRetry::OnPassingFault, {}, 403, LoginResult::Error, {}},
      {"interactive", LoginRetry::Never, {503}, 200, LoginResult::Error, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ServiceEnvironment retrying(test::test_settings(), fake_clients(), c.retry);
    {
      std::lock_guard lock(pause_lock);
      pauses.clear();
    }
    auto seen = std::make_shared<std::size_t>(0);
    server->set_handler([&c, seen](const http::Request& request) {
      if (request.url == LOGIN_URL) {
        long status = *seen < c.identity.size() ? c.identity[*seen] : 200;
        ++*seen;
        if (status == 0) throw http::TransportFailure("Couldn't connect to server");
        return http::fake_response(status, R"({"access_token": "id-token", "userId": 4242})");
      }
      return http::fake_response(c.exchange, R"({"access_token": "acc", "refresh_token": "ref"})");
    });
    fresh_log();
    console.answer("alice").answer("pw-123");
    if (c.result) {
      EXPECT_EQ(login(run, retrying), *c.result);
    } else {
      try {
        login(run, retrying);
        ADD_FAILURE() << "the login went on";
      } catch (const LoginUnavailableError& e) {
        EXPECT_THAT(e.what(), HasSubstr("The login failed 5 times on a passing fault, the last time with: Login Error : "));
      }
    }
    EXPECT_EQ(recorded_pauses(), c.pauses);
    auto lines = log_lines();
    for (std::size_t n = 1; n <= c.pauses.size(); ++n)
      EXPECT_THAT(lines, ::testing::Contains(fmt::format("WARNING - Login try {} of 5 failed on a passing fault; "
                                                         "trying again in {}s",
                                                         n, c.pauses[n - 1])));
    EXPECT_EQ(test::count_of(lines, "WARNING - Login try "), static_cast<int>(c.pauses.size()));
    EXPECT_THAT(everything_logged(), Not(HasSubstr("pw-123")));
  }
}

TEST_F(LoginTest, TransportFailuresAtEitherStepAreReportedWithTheirDescription) {
  for (const char* failing : {LOGIN_URL, EXCHANGE_URL}) {
    SCOPED_TRACE(failing);
    server->set_handler([failing](const http::Request& request) {
      if (request.url == failing) throw http::TransportFailure("Timeout was reached");
      return http::fake_response(200, R"({"access_token": "id-token", "userId": "u-1"})");
    });
    console.answer("alice").answer("pw-123");
    EXPECT_EQ(login(run, environment), LoginResult::Error);
    EXPECT_EQ(console.texts().back(), "Login Error : Timeout was reached");
    EXPECT_EQ(log_lines().back(), "WARNING - Login Error : Timeout was reached");
  }
}

// A token goes into the Authorization header of every later request: one
// that is empty or holds anything outside visible ASCII (a line break that
// would start a forged header, a blank, a non-ASCII letter) is a failed
// login, and nothing carries it.
TEST_F(LoginTest, ATokenOutsideVisibleAsciiIsAFailedLoginAndIsNeverSent) {
  struct Case {
    const char* name;
    const char* identity_token;
    const char* access_token;
    const char* refresh_token;
    const char* member;
  };
  const Case cases[] = {
      {"identity token with CR LF", "id\r\nX-Injected: 1", "acc", "ref", "access_token"},
      {"access token with LF", "id-token", "acc\nX-Injected: 1", "ref", "access_token"},
      {"access token with a blank", "id-token", "acc ess", "ref", "access_token"},
      {"empty access token", "id-token", "", "ref", "access_token"},
      {"refresh token with DEL", "id-token", "acc", "re\u007ff", "refresh_token"},
      {"refresh token not ASCII", "id-token", "acc", "réf", "refresh_token"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    server->set_handler([&c](const http::Request& request) {
      if (request.url == LOGIN_URL)
        return http::fake_response(200, Json{{"access_token", c.identity_token}, {"userId", 1}}.dump());
      return http::fake_response(200, Json{{"access_token", c.access_token}, {"refresh_token", c.refresh_token}}.dump());
    });
    console.answer("").answer("pw");
    EXPECT_EQ(login(run, environment), LoginResult::Error);
    std::string url = std::string(c.identity_token) == "id-token" ? EXCHANGE_URL : LOGIN_URL;
    std::string message = fmt::format("Login Error : Member \"{}\" of the response from {} is not a usable token "
                                      "(empty, or characters outside visible ASCII); it was not used",
                                      c.member, url);
    ASSERT_FALSE(console.texts().empty());
    EXPECT_EQ(console.texts().back(), message);  // the console is the fixture's, shared by the cases
    EXPECT_THAT(log_lines(), ElementsAre("WARNING - " + message));
    EXPECT_EQ(environment.tokens().current()->access_token, "access-1");  // the pair from before
    for (const auto& request : server->requests())
      EXPECT_THAT(header_of(request, "Authorization"), Not(HasSubstr("X-Injected")));
  }
}

TEST_F(LoginTest, UnreadableLoginResponseRaisesWithoutQuotingIt) {
  server->set_handler([](const http::Request&) { return http::fake_response(200, R"({"userId": "u-1"})"); });
  console.answer("alice").answer("pw-123");
  try {
    login(run, environment);
    FAIL() << "expected ResponseFormatError";
  } catch (const http::ResponseFormatError& e) {
    EXPECT_EQ(std::string(e.what()), std::string("Response from ") + LOGIN_URL + " has no member \"access_token\"");
  }
}

class NewTokenTest : public test::ServiceTest {
 protected:
  // Fails the first `failures` refresh attempts (alternating transport and
  // status failures), then hands out a new pair.
  void fail_first(int failures) {
    auto seen = std::make_shared<std::atomic<int>>(0);
    server->set_handler([seen, failures](const http::Request&) {
      int n = ++*seen;
      if (n <= failures) {
        if (n % 2) throw http::TransportFailure("Connection reset by peer");
        return http::fake_response(502, "{}");
      }
      return http::fake_response(200, R"({"access_token": "access-2", "refresh_token": "refresh-2"})");
    });
  }
};

TEST_F(NewTokenTest, SuccessAtThirdAttemptLogsTwoWarningsAndPausesTwice) {
  fail_first(2);
  new_token(run, environment);
  EXPECT_THAT(log_lines(),
              ElementsAre("WARNING - Refresh Token Error (Attempt 1) : Connection reset by peer",
                          std::string("WARNING - Refresh Token Error (Attempt 2) : 502 for Url ") + REFRESH_URL));
  EXPECT_THAT(recorded_pauses(), ElementsAre(1, 1));
  auto requests = server->requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].url, REFRESH_URL);
  EXPECT_EQ(requests[2].body, R"({"refresh_token":"refresh-1"})");
  EXPECT_EQ(header_of(requests[2], "Authorization"), "Bearer access-1");
  EXPECT_EQ(requests[2].timeout_seconds, 20);
  EXPECT_EQ(environment.tokens().current()->access_token, "access-2");
  EXPECT_EQ(environment.tokens().current()->refresh_token, "refresh-2");
  EXPECT_EQ(server->transports_destroyed(), 2);  // the client dropped after each failure
}

TEST_F(NewTokenTest, TenFailuresLogTenWarningsOneCriticalAndRaise) {
  fail_first(1000);
  EXPECT_THROW(
      {
        try {
          new_token(run, environment);
        } catch (const TokenRefreshError& e) {
          EXPECT_STREQ(e.what(), "Persistent error in refresh_token");
          throw;
        }
      },
      TokenRefreshError);
  auto lines = log_lines();
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(test::count_of(lines, "WARNING - Refresh Token Error (Attempt "), 10);
  EXPECT_EQ(lines[9], std::string("WARNING - Refresh Token Error (Attempt 10) : 502 for Url ") + REFRESH_URL);
  EXPECT_EQ(lines[10], "CRITICAL - Persistent error in refresh_token");
  EXPECT_EQ(recorded_pauses().size(), 9u);
  EXPECT_EQ(environment.tokens().current()->access_token, "access-1");
}

// The services after a restart of their token store: refresh tokens they
// handed out before are refused (with `refusal`) until a new login, whose
// pair then refreshes as usual.
class LostSessionTest : public test::ServiceTest {
 protected:
  struct Services {
    std::mutex lock;
    std::set<std::string> live_refresh_tokens;
    int logins = 0;
    int pairs = 0;
    bool identity_down = false;
  };

  void SetUp() override {
    ServiceTest::SetUp();
    server->set_handler([this](const http::Request& request) { return answer(request); });
    console.answer("alice").answer(PASSWORD);
    ASSERT_EQ(login(run, environment), LoginResult::Success);
  }

  std::string everything_logged() {
    std::string all;
    for (const auto& line : log_lines()) all += line + "\n";
    return all;
  }

  // The requests and log lines from `from` on.
  template <class T>
  static std::vector<T> since(const std::vector<T>& all, std::size_t from) {
    return std::vector<T>(all.begin() + static_cast<long>(from), all.end());
  }

  void forget_every_session() {
    std::lock_guard g(services.lock);
    services.live_refresh_tokens.clear();
  }

  http::Response answer(const http::Request& request) {
    std::lock_guard g(services.lock);
    if (request.url == LOGIN_URL) {
      ++services.logins;
      if (services.identity_down) return http::fake_response(503, "{}");
      return http::fake_response(200, R"({"access_token": "id-token", "userId": "u-1"})");
    }
    if (request.url == REFRESH_URL) {
      std::string token = Json::parse(request.body).at("refresh_token");
      if (!services.live_refresh_tokens.erase(token)) return http::fake_response(refusal, "{}");
    }
    int n = ++services.pairs;
    services.live_refresh_tokens.insert(fmt::format("refresh-{}", n));
    return http::fake_response(
        200, fmt::format(R"({{"access_token": "access-{}", "refresh_token": "refresh-{}"}})", n, n));
  }

  static constexpr const char* PASSWORD = "pw-secret-1";
  long refusal = 401;
  Services services;
};

TEST_F(LostSessionTest, ARefusedRefreshLogsInAgainOnceWithTheRunsCredentials) {
  for (long status : {401L, 403L}) {
    SCOPED_TRACE(status);
    refusal = status;
    forget_every_session();
    const auto requests_before = server->request_count();
    const auto lines_before = log_lines().size();
    const int logins_before = services.logins;

    new_token(run, environment);

    EXPECT_EQ(services.logins, logins_before + 1);
    auto requests = since(server->requests(), requests_before);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].url, REFRESH_URL);
    EXPECT_EQ(requests[1].url, LOGIN_URL);
    EXPECT_EQ(requests[1].body, std::string(R"({"username":"alice","password":")") + PASSWORD + "\"}");
    EXPECT_EQ(requests[2].url, EXCHANGE_URL);
    const std::string stored = environment.tokens().current()->access_token;
    EXPECT_EQ(stored, fmt::format("access-{}", services.pairs));
    auto lines = log_lines();
    const std::string phrase = status == 401 ? "401 Unauthorized" : "403 Forbidden";
    EXPECT_EQ(since(lines, lines_before),
              (std::vector<std::string>{
                  fmt::format("WARNING - Refresh Token Error (Attempt 1) : {} for Url {}", status, REFRESH_URL),
                  "WARNING - The session was refused at its refresh (" + phrase +
                      "): logging in again with the run's login",
                  "WARNING - Logged in again: the run goes on with a new token pair"}));
    EXPECT_TRUE(recorded_pauses().empty());
  }
  // The next refresh goes on from the new pair, without a login.
  new_token(run, environment);
  EXPECT_EQ(services.logins, 3);
  EXPECT_THAT(everything_logged() + console.output(), Not(HasSubstr(PASSWORD)));
  EXPECT_THAT(everything_logged(), Not(HasSubstr("access-")));
  EXPECT_THAT(everything_logged(), Not(HasSubstr("refresh-")));
}

TEST_F(LostSessionTest, OtherFailuresOrAFailedLoginLeaveTheRefreshFailingAsBefore) {
  // A server error is no lost session: no login.
  refusal = 502;
  forget_every_session();
  EXPECT_THROW(new_token(run, environment), TokenRefreshError);
  EXPECT_EQ(services.logins, 1);

  // The login fails as well: the refresh fails as before, after its ten
  // attempts, with one login among them.
  refusal = 401;
  services.identity_down = true;
  const auto lines_before = log_lines().size();
  EXPECT_THROW(new_token(run, environment), TokenRefreshError);
  EXPECT_EQ(services.logins, 2);
  auto lines = since(log_lines(), lines_before);
  EXPECT_EQ(test::count_of(lines, "WARNING - Refresh Token Error (Attempt "), 10);
  EXPECT_EQ(test::count_of(lines, "WARNING - Logging in again failed: 503 Server Error: Service "
                                             "Unavailable for url: "),
            1);
  EXPECT_EQ(lines.back(), "CRITICAL - Persistent error in refresh_token");
  EXPECT_EQ(recorded_pauses().size(), 18u);

  // Once the identity service is back, a later refusal logs in again.
  services.identity_down = false;
  new_token(run, environment);
  EXPECT_EQ(services.logins, 3);
}

// Suites that start threads carry "Concurrency" in their name.
class ConcurrencyLostSession : public LostSessionTest {};

TEST_F(ConcurrencyLostSession, ThreadsRefusedTogetherMakeOneLogin) {
  forget_every_session();
  std::vector<std::thread> threads;
  std::atomic<int> failed{0};
  for (int i = 0; i < 12; ++i) {
    threads.emplace_back([&] {
      try {
        new_token(run, environment);
      } catch (...) {
        ++failed;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(services.logins, 2);  // the run's own and one more
}

TEST_F(NewTokenTest, UnreadableRefreshResponseLeavesAtOnce) {
  server->set_handler([](const http::Request&) { return http::fake_response(200, "not json"); });
  EXPECT_THROW(new_token(run, environment), http::ResponseFormatError);
  EXPECT_EQ(server->request_count(), 1u);
  EXPECT_TRUE(recorded_pauses().empty());
}

TEST_F(NewTokenTest, ARefreshedTokenOutsideVisibleAsciiIsAFailedAttemptAndIsNeverStored) {
  server->set_handler([](const http::Request&) {
    return http::fake_response(200, R"({"access_token": "access-2\r\nX-Injected: 1", "refresh_token": "refresh-2"})");
  });
  EXPECT_THROW(new_token(run, environment), TokenRefreshError);
  auto lines = log_lines();
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[0], std::string("WARNING - Refresh Token Error (Attempt 1) : Member \"access_token\" of the "
                                   "response from ") +
                          REFRESH_URL + " is not a usable token (empty, or characters outside visible ASCII); it was "
                                        "not used");
  EXPECT_EQ(environment.tokens().current()->access_token, "access-1");
}

class ConcurrencyTokens : public test::ServiceTest {};

TEST_F(ConcurrencyTokens, RefreshesRunOneAtATimeAndReadersNeverSeeAMixedPair) {
  std::atomic<int> in_flight{0};
  std::atomic<bool> overlapped{false};
  std::atomic<int> issued{1};
  server->set_handler([&](const http::Request&) {
    if (++in_flight > 1) overlapped = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    int n = ++issued;
    --in_flight;
    return http::fake_response(200, "{\"access_token\": \"access-" + std::to_string(n) +
                                        "\", \"refresh_token\": \"refresh-" + std::to_string(n) + "\"}");
  });
  std::atomic<bool> stop{false};
  std::atomic<bool> mixed{false};
  std::thread reader([&] {
    while (!stop) {
      auto pair = environment.tokens().current();
      if (pair->access_token.substr(7) != pair->refresh_token.substr(8)) mixed = true;
    }
  });
  std::vector<std::thread> refreshers;
  for (int i = 0; i < 6; ++i)
    refreshers.emplace_back([this] {
      for (int k = 0; k < 5; ++k) new_token(run, environment);
    });
  for (auto& t : refreshers) t.join();
  stop = true;
  reader.join();
  EXPECT_FALSE(overlapped);
  EXPECT_FALSE(mixed);
  EXPECT_EQ(environment.tokens().current()->access_token, "access-31");
  // Each refresh started from the pair the previous one stored.
  auto requests = server->requests();
  EXPECT_EQ(requests.back().body, R"({"refresh_token":"refresh-30"})");
}

}  // namespace
}  // namespace ov
