#include "dashboard/service/retry_policy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "dashboard/service/failing_calls.h"
#include "dashboard/service/login.h"
#include "dashboard/service/service_test_support.h"
#include "platform/console/progress_bar.h"
#include "platform/concurrency/interruption.h"
#include "platform/http/http_client.h"
#include "platform/http/http_failures.h"
#include "dashboard/service/patient_context.h"

namespace ov {
namespace {

using test::count_of;
using test::header_of;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// One GET to the clinical-research service through the thread's client, as
// the service operations do.
Json probe(ServiceEnvironment& environment) {
  auto client = environment.http_clients().get_http_client();
  client->set_base_url(test::RC);
  http::Headers headers = {{"Authorization", environment.tokens().bearer_authorization()}};
  auto response = client->send("GET", "/probe", headers, {}, 60);
  http::raise_for_status(response);
  return http::parse_json_body(response);
}

// The probe under the policy, with the environment of `context`.
std::optional<Json> retried_probe(const RetryContext& context) {
  static const auto wrapped = api_call_with_retry("probe", probe);
  return wrapped.with(context, std::ref(*context.environment));
}

class RetryPolicyTest : public test::ServiceTest {
 protected:
  // Fails the first `failures` probes with a transport failure, then answers {"ok": n}.
  void fail_first(int failures) {
    auto seen = std::make_shared<std::atomic<int>>(0);
    server->set_handler([seen, failures](const http::Request&) {
      int n = ++*seen;
      if (n <= failures) throw http::TransportFailure("Couldn't connect to server");
      return http::fake_response(200, "{\"ok\": " + std::to_string(n) + "}");
    });
  }
  void always_fail() { fail_first(1 << 30); }
};

// Suites that start threads carry "Concurrency" in their name.
class ConcurrencyRetryPolicy : public RetryPolicyTest {};

TEST_F(RetryPolicyTest, SuccessAtFifthAttemptLogsFourNumberedWarningsAndPausesFourTimes) {
  fail_first(4);
  auto result = retried_probe(context());
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ((*result)["ok"], 5);
  EXPECT_THAT(log_lines(), ElementsAre("WARNING - Error in probe (Attempt 1): Couldn't connect to server",
                                       "WARNING - Error in probe (Attempt 2): Couldn't connect to server",
                                       "WARNING - Error in probe (Attempt 3): Couldn't connect to server",
                                       "WARNING - Error in probe (Attempt 4): Couldn't connect to server"));
  EXPECT_THAT(recorded_pauses(), ElementsAre(1, 1, 1, 1));
  // Every failed attempt threw its client away; the fifth ran on a new one.
  EXPECT_EQ(server->transports_created(), 5);
  EXPECT_EQ(server->transports_destroyed(), 4);
  EXPECT_TRUE(console.texts().empty());
}

TEST_F(RetryPolicyTest, TheServersRetryAfterSetsThePaceOfTheNextAttempt) {
  auto seen = std::make_shared<std::atomic<int>>(0);
  server->set_handler([seen](const http::Request&) {
    auto refusal = [](long status, const char* retry_after) {
      http::Response response = http::fake_response(status, "{}");
      response.headers = {{"Retry-After", retry_after}};
      return response;
    };
    switch (++*seen) {
      case 1: return refusal(429, "7");
      case 2: return refusal(503, "300");   // more than is honoured
      case 3: return refusal(500, "9");     // not a rate limit: the policy's pause
      case 4: throw http::TransportFailure("Couldn't connect to server");
      default: return http::fake_response(200, "{}");
    }
  });
  draw = 0;  // the shortest spread
  ASSERT_TRUE(retried_probe(context()).has_value());
  auto pauses = recorded_pauses();
  ASSERT_EQ(pauses.size(), 4u);
  EXPECT_DOUBLE_EQ(pauses[0], 7);
  EXPECT_DOUBLE_EQ(pauses[1], 60);
  EXPECT_DOUBLE_EQ(pauses[2], 0.8);
  EXPECT_DOUBLE_EQ(pauses[3], 0.8);
  EXPECT_EQ(log_lines()[0], "WARNING - Error in probe (Attempt 1): 429 Client Error: Too Many Requests for url: "
                            "https://rc.test/probe");
}

TEST_F(RetryPolicyTest, ARetryAfterLongerThanTheBatchPauseLengthensItButNotItsLine) {
  auto seen = std::make_shared<std::atomic<int>>(0);
  server->set_handler([seen](const http::Request&) {
    if (++*seen > ERROR_MAX_RETRY) return http::fake_response(200, "{}");
    http::Response response = http::fake_response(429, "{}");
    response.headers = {{"Retry-After", "45"}};
    return response;
  });
  draw = 0;
  ASSERT_TRUE(retried_probe(context()).has_value());
  EXPECT_EQ(recorded_pauses(), std::vector<double>(ERROR_MAX_RETRY, 45));
  EXPECT_EQ(count_of(log_lines(), "WARNING - Error in probe (Attempt "), ERROR_MAX_RETRY);
  EXPECT_EQ(log_lines().back(), "WARNING - Batch 1/3 failed for probe. Waiting 20s before automatic retry batch.");
}

TEST_F(RetryPolicyTest, EveryPauseIsSpreadByUpToAFifthEitherWay) {
  std::vector<double> draws = {0, 0.25, 0.75, 0.999999};
  std::size_t next = 0;
  ServiceEnvironment spreading(test::test_settings(), fake_clients(), LoginRetry::Never,
                               [&] { return draws[next++ % draws.size()]; });
  fail_first(4);
  ASSERT_TRUE(retried_probe(RetryContext{&run, &spreading}).has_value());
  auto spread = recorded_pauses();
  ASSERT_EQ(spread.size(), 4u);
  const double expected[] = {0.8, 0.9, 1.1, 1.2};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(spread[i], expected[i], 1e-5) << i;
}

TEST_F(RetryPolicyTest, ThirtyFailuresAskTheOperatorAndRetryRestartsTheBatches) {
  always_fail();
  set_current_patient_context({"P-7", "PS-7"});
  console.answer(RETRY_CHOICE_RETRY).answer(RETRY_CHOICE_IGNORE);

  auto result = retried_probe(context());

  EXPECT_FALSE(result.has_value());
  EXPECT_EQ(server->request_count(), 60u);
  auto lines = log_lines();
  EXPECT_EQ(count_of(lines, "WARNING - Error in probe (Attempt "), 60);
  EXPECT_THAT(lines, ::testing::Contains("WARNING - Error in probe (Attempt 31): Couldn't connect to server"));
  EXPECT_EQ(count_of(lines, "WARNING - Batch 1/3 failed for probe. Waiting 20s before automatic retry batch."), 2);
  EXPECT_EQ(count_of(lines, "WARNING - Batch 2/3 failed for probe. Waiting 20s before automatic retry batch."), 2);
  EXPECT_EQ(count_of(lines, "WARNING - Batch 3/3"), 0);
  EXPECT_EQ(lines.back(),
            "WARNING - [IGNORE] User opted to skip probe for Patient P-7 (PS-7). Error: Couldn't connect to server");

  // 27 short pauses and 2 long ones before each question, none after "Retry".
  auto pauses = recorded_pauses();
  EXPECT_EQ(std::count(pauses.begin(), pauses.end(), 1.0), 54);
  EXPECT_EQ(std::count(pauses.begin(), pauses.end(), 20.0), 4);
  EXPECT_EQ(pauses.size(), 58u);

  auto texts = console.texts();
  ASSERT_EQ(texts.size(), 8u);
  EXPECT_EQ(texts[0], "");
  EXPECT_EQ(texts[1], "Persistent error in probe after 3 batches (30 attempts).");
  EXPECT_EQ(console.lines()[1].style, console::Style::Critical);
  EXPECT_EQ(texts[2], "Exception: Couldn't connect to server");
  EXPECT_EQ(console.lines()[2].style, console::Style::Red);
  EXPECT_EQ(texts[3], "The answer applies to 1 waiting call of probe.");
  EXPECT_EQ(texts[5], "Persistent error in probe after 3 batches (60 attempts).");
  EXPECT_THAT(console.prompts(), ElementsAre("What would you like to do for probe?", "What would you like to do for probe?"));
}

TEST_F(RetryPolicyTest, StopOrNoAnswerRaisesWithTheOperationNameAndStopsTheRun) {
  for (bool answered : {true, false}) {
    SCOPED_TRACE(answered ? "stop chosen" : "no answer");
    always_fail();
    if (answered) console.answer(RETRY_CHOICE_STOP);
    else console.answer_no_answer();
    RunContext stopped_run(console, ".", {}, recording_pause());
    try {
      retried_probe(RetryContext{&stopped_run, &environment});
      FAIL() << "expected RetryStoppedError";
    } catch (const RetryStoppedError& e) {
      EXPECT_STREQ(e.what(), "Persistent error in probe (stopped by user)");
    }
    EXPECT_EQ(log_lines().back(), "CRITICAL - User chose to stop script after persistent error in probe.");
    EXPECT_TRUE(stopped_run.stop().stop_requested());
    EXPECT_TRUE(stopped_run.run_stop().cause());
  }
}

TEST_F(RetryPolicyTest, InterruptEndsTheCallWithoutRetryingOrAsking) {
  std::stop_source interrupt;
  auto seen = std::make_shared<std::atomic<int>>(0);
  server->set_handler([seen, &interrupt](const http::Request&) -> http::Response {
    // The third attempt is cut off by the operator's Ctrl-C.
    if (++*seen == 3) interrupt.request_stop();
    throw http::TransportFailure("Couldn't connect to server");
  });
  RunContext interrupted_run(console, ".", interrupt.get_token(), recording_pause());
  EXPECT_THROW(retried_probe(RetryContext{&interrupted_run, &environment}), Interrupted);
  EXPECT_EQ(*seen, 3);
  // The abandoned attempt is no failure of the service: no line for it.
  EXPECT_THAT(log_lines(), ElementsAre("WARNING - Error in probe (Attempt 1): Couldn't connect to server",
                                       "WARNING - Error in probe (Attempt 2): Couldn't connect to server"));
  EXPECT_TRUE(console.prompts().empty());
  // Already stopped: not even a first attempt.
  EXPECT_THROW(retried_probe(RetryContext{&interrupted_run, &environment}), Interrupted);
  EXPECT_EQ(*seen, 3);
}

// The operator's Ctrl-C at the question itself: no answer, and the run stops.
struct InterruptingConsole : console::RecordingConsole {
  std::stop_source interrupt;
  std::optional<std::string> ask_choice(const std::string& message, const std::vector<std::string>& choices) override {
    RecordingConsole::ask_choice(message, choices);
    interrupt.request_stop();
    return std::nullopt;
  }
};

TEST_F(RetryPolicyTest, CtrlCAtTheQuestionInterruptsRatherThanStoppingTheCall) {
  InterruptingConsole interrupting;
  RunContext interrupted_run(interrupting, ".", interrupting.interrupt.get_token(), [](double) {});
  ServiceEnvironment interrupted_environment(test::test_settings(), fake_clients());
  always_fail();
  EXPECT_THROW(retried_probe(RetryContext{&interrupted_run, &interrupted_environment}), Interrupted);
  EXPECT_EQ(interrupting.prompts().size(), 1u);
  EXPECT_EQ(count_of(log_lines(), "CRITICAL - User chose to stop"), 0);
}

TEST_F(RetryPolicyTest, WaitingCallsShowOnTheStatusLineOnlyWhileTheyWait) {
  FailingCalls failing(console);
  std::vector<std::string> during_pauses;
  RunContext watching_run(console, ".", {},
                          [&](double) { during_pauses.push_back(failing.status_text(FailingCalls::Clock::now())); });
  ServiceEnvironment watching(test::test_settings(), fake_clients(), LoginRetry::Never, [] { return 0.5; });
  fail_first(2);
  ASSERT_TRUE(retried_probe(RetryContext{&watching_run, &watching, &failing}).has_value());
  ASSERT_EQ(during_pauses.size(), 2u);
  EXPECT_EQ(during_pauses[0], "⚠ Clinical-research service failing: 1 call waiting, next attempt in 1s (probe)");
  EXPECT_EQ(failing.status_text(FailingCalls::Clock::now()), "");
  EXPECT_TRUE(console.output().empty());  // a recorded console has no status line to draw
}

TEST(FailingCalls, StatusLineNamesEachFailingServiceAndTheNextAttempt) {
  console::RecordingConsole console;
  FailingCalls failing(console);
  FailingCalls::Wait lab1(failing, "get_request_by_tube_id", 20);
  FailingCalls::Wait lab2(failing, "get_request_by_tube_id", 1);
  {
    FailingCalls::Wait record(failing, "get_record_by_patient_id", 20);
    EXPECT_EQ(failing.status_text(FailingCalls::Clock::now()),
              "⚠ Clinical-research service, Laboratory service failing: 3 calls waiting, next attempt in 1s "
              "(laboratory requests, records)");
    // Narrower: the operations go first, then the words; the services, the
    // count and the time stay.
    const auto now = FailingCalls::Clock::now();
    struct Case { std::size_t width; const char* line; };
    const Case cases[] = {
        {95, "⚠ Clinical-research service, Laboratory service failing: 3 calls waiting, next attempt in 1s"},
        {79, "⚠ Clinical-research, Laboratory failing: 3 calls waiting, next attempt in 1s"},
        {70, "⚠ Clinical-research, Laboratory failing: 3 waiting, next in 1s"},
        {50, "⚠ Clinical-research, Laboratory: 3 waiting, 1s"},
    };
    for (const auto& c : cases) {
      auto line = failing.status_text(now, c.width);
      EXPECT_LE(console::character_count(line), c.width) << line;
      EXPECT_EQ(line, c.line) << c.width;
    }
  }
  EXPECT_EQ(failing.status_text(FailingCalls::Clock::now() + std::chrono::seconds(5)),
            "⚠ Laboratory service failing: 2 calls waiting, next attempt in 0s (laboratory requests)");
  FailingCalls::Wait questionnaires(failing, "get_all_questionnaires_by_patient", 20);
  EXPECT_NE(failing.status_text(FailingCalls::Clock::now()).find("(laboratory requests, questionnaires)"),
            std::string::npos);
}

TEST_F(ConcurrencyRetryPolicy, SkipMessageNamesTheThreadsPatientOrUnknown) {
  struct Case {
    std::optional<PatientContext> context;
    std::string expected;
  };
  std::vector<Case> cases = {
      {std::nullopt, "for Patient Unknown (Unknown)."},
      {PatientContext{nullptr, "Unknown"}, "for Patient None (Unknown)."},
      {PatientContext{"abc", "Doe J."}, "for Patient abc (Doe J.)."},
  };
  for (const auto& c : cases) {
    always_fail();
    console.answer(RETRY_CHOICE_IGNORE);
    // A fresh thread: it has no context unless the case gives one.
    std::thread worker([&] {
      if (c.context) set_current_patient_context(*c.context);
      EXPECT_FALSE(retried_probe(context()).has_value());
    });
    worker.join();
    EXPECT_THAT(log_lines().back(), HasSubstr("User opted to skip probe " + c.expected));
  }
}

TEST_F(RetryPolicyTest, StatusFailuresAreRetriedAndOnly401RefreshesTheTokens) {
  int refreshes = 0;
  int probes = 0;
  server->set_handler([&](const http::Request& request) {
    if (request.url == "https://rc.test/api/auth/refreshToken") {
      ++refreshes;
      return http::fake_response(200, R"({"access_token": "access-)" + std::to_string(refreshes + 1) +
                                          R"(", "refresh_token": "refresh-new"})");
    }
    ++probes;
    if (probes == 1) return http::fake_response(500, "{}");
    if (probes == 2) return http::fake_response(404, "{}");
    if (probes <= 4) return http::fake_response(401, "{}");
    return http::fake_response(200, "[1]");
  });

  auto result = retried_probe(context());

  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(refreshes, 2);
  auto requests = server->requests();
  ASSERT_EQ(requests.size(), 7u);
  // probe 500, probe 404, probe 401, refresh, probe 401, refresh, probe 200:
  // each attempt after a refresh carries the new access token.
  EXPECT_EQ(header_of(requests[4], "Authorization"), "Bearer access-2");
  EXPECT_EQ(header_of(requests[6], "Authorization"), "Bearer access-3");
  EXPECT_EQ(environment.tokens().current()->access_token, "access-3");
  EXPECT_THAT(log_lines(),
              ElementsAre(
                  "WARNING - Error in probe (Attempt 1): 500 Server Error: Internal Server Error for url: https://rc.test/probe",
                  "WARNING - Error in probe (Attempt 2): 404 Client Error: Not Found for url: https://rc.test/probe",
                  "WARNING - Error in probe (Attempt 3): 401 Client Error: Unauthorized for url: https://rc.test/probe",
                  "WARNING - Error in probe (Attempt 4): 401 Client Error: Unauthorized for url: https://rc.test/probe"));
}

TEST_F(RetryPolicyTest, FailedRefreshEndsTheCallAtOnceWithoutQuestion) {
  server->set_handler([](const http::Request&) { return http::fake_response(401, "{}"); });
  try {
    retried_probe(context());
    FAIL() << "expected TokenRefreshError";
  } catch (const TokenRefreshError& e) {
    EXPECT_STREQ(e.what(), "Persistent error in refresh_token");
  }
  EXPECT_EQ(server->request_count(), 11u);  // one probe, ten refresh attempts
  EXPECT_TRUE(console.prompts().empty());
}

TEST_F(RetryPolicyTest, UnreadableResponsePassesThroughWithoutAnyLine) {
  server->set_handler([](const http::Request&) { return http::fake_response(200, "<html>oops</html>"); });
  EXPECT_THROW(retried_probe(context()), http::ResponseFormatError);
  EXPECT_EQ(server->request_count(), 1u);
  EXPECT_TRUE(log_lines().empty());
  EXPECT_TRUE(recorded_pauses().empty());
}

// A console that notes whether two operator questions ever overlap, and
// that holds each question until `ready` says the calls meant to join it
// have reached it.
class OverlapConsole : public console::RecordingConsole {
 public:
  std::optional<std::string> ask_choice(const std::string& message, const std::vector<std::string>& choices) override {
    if (++asking_ > 1) overlapped_ = true;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ready && !ready() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The last failed attempt is a few instructions before the question.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    auto answer = RecordingConsole::ask_choice(message, choices);
    --asking_;
    return answer;
  }
  std::function<bool()> ready;
  std::atomic<int> asking_{0};
  std::atomic<bool> overlapped_{false};
};

thread_local bool slow_pauses = false;

std::optional<Json> retried_second_probe(const RetryContext& context) {
  static const auto wrapped = api_call_with_retry("other_probe", probe);
  return wrapped.with(context, std::ref(*context.environment));
}

TEST_F(ConcurrencyRetryPolicy, CallsOfOneOperationShareOneQuestionAndItsAnswer) {
  constexpr int kCalls = 4;
  for (const char* choice : {RETRY_CHOICE_IGNORE, RETRY_CHOICE_RETRY, RETRY_CHOICE_STOP}) {
    SCOPED_TRACE(choice);
    // Every call fails its thirty attempts; after that the service is back.
    auto seen = std::make_shared<std::atomic<int>>(0);
    server->set_handler([seen, kCalls = kCalls](const http::Request&) {
      if (++*seen <= 30 * kCalls) throw http::TransportFailure("Couldn't connect to server");
      return http::fake_response(200, "{\"ok\": true}");
    });
    OverlapConsole shared;
    shared.ready = [seen, kCalls = kCalls] { return *seen >= 30 * kCalls; };
    shared.answer(choice);
    RunContext shared_run(shared, ".", {}, [](double) {});
    ServiceEnvironment shared_environment(test::test_settings(), fake_clients());
    RetryContext call_context{&shared_run, &shared_environment};
    std::atomic<int> values{0}, skipped{0}, stopped{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < kCalls; ++i)
      workers.emplace_back([&, i] {
        set_current_patient_context({"P-" + std::to_string(i), "PS-" + std::to_string(i)});
        try {
          auto result = retried_probe(call_context);
          ++(result ? values : skipped);
        } catch (const RetryStoppedError&) {
          ++stopped;
        } catch (const Interrupted&) {
          ADD_FAILURE() << "call " << i << " was interrupted rather than answered";
        }
      });
    for (auto& w : workers) w.join();

    EXPECT_EQ(shared.prompts().size(), 1u);
    EXPECT_TRUE(shared.has_line("The answer applies to 4 waiting calls of probe.")) << shared.output();
    auto lines = log_lines();
    std::string choice_text = choice;
    if (choice_text == RETRY_CHOICE_IGNORE) {
      EXPECT_EQ(skipped, kCalls);
      // One line per call, each naming its own patient.
      for (int i = 0; i < kCalls; ++i)
        EXPECT_THAT(lines, ::testing::Contains(HasSubstr("skip probe for Patient P-" + std::to_string(i) + " (PS-" +
                                                         std::to_string(i) + ")")));
      EXPECT_FALSE(shared_run.stop().stop_requested());
    } else if (choice_text == RETRY_CHOICE_RETRY) {
      EXPECT_EQ(values, kCalls);
      EXPECT_EQ(*seen, 31 * kCalls);  // each call restarted its batches once
      EXPECT_FALSE(shared_run.stop().stop_requested());
    } else {
      EXPECT_EQ(stopped, kCalls);
      EXPECT_EQ(count_of(lines, "CRITICAL - User chose to stop script after persistent error in probe."), kCalls);
      ASSERT_TRUE(shared_run.run_stop().cause());
      try {
        std::rethrow_exception(shared_run.run_stop().cause());
      } catch (const RetryStoppedError& e) {
        EXPECT_STREQ(e.what(), "Persistent error in probe (stopped by user)");
      }
    }
    EXPECT_FALSE(shared.overlapped_);
    fresh_log();  // the next case's lines only
  }
}

TEST_F(ConcurrencyRetryPolicy, OtherOperationsAskInTurnAndStopEndsEveryCallOfTheRun) {
  auto seen = std::make_shared<std::atomic<int>>(0);
  server->set_handler([seen](const http::Request&) -> http::Response {
    ++*seen;
    throw http::TransportFailure("Couldn't connect to server");
  });
  OverlapConsole overlap;
  overlap.ready = [seen] { return *seen >= 60; };
  overlap.answer(RETRY_CHOICE_IGNORE).answer(RETRY_CHOICE_IGNORE);
  RunContext overlap_run(overlap, ".", {}, [](double) {});
  ServiceEnvironment overlap_environment(test::test_settings(), fake_clients());
  std::thread first([&] { EXPECT_FALSE(retried_probe(RetryContext{&overlap_run, &overlap_environment})); });
  std::thread second([&] { EXPECT_FALSE(retried_second_probe(RetryContext{&overlap_run, &overlap_environment})); });
  first.join();
  second.join();
  EXPECT_FALSE(overlap.overlapped_);
  EXPECT_EQ(overlap.prompts().size(), 2u);

  // "Stop" for one operation: a call of another one, still retrying, ends
  // at its next pause without asking.
  console::RecordingConsole stopping;
  stopping.answer(RETRY_CHOICE_STOP);
  RunContext stopping_run(stopping, ".", {}, [](double) {
    if (slow_pauses) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  });
  ServiceEnvironment pausing(test::test_settings(), fake_clients());
  RetryContext call_context{&stopping_run, &pausing};
  bool other_interrupted = false;
  std::thread other([&] {
    slow_pauses = true;  // still retrying long after the first call was answered
    try {
      retried_second_probe(call_context);
    } catch (const Interrupted&) {
      other_interrupted = true;
    }
  });
  EXPECT_THROW(retried_probe(call_context), RetryStoppedError);
  other.join();
  EXPECT_TRUE(other_interrupted);
  EXPECT_EQ(stopping.prompts(), std::vector<std::string>{"What would you like to do for probe?"});
}

}  // namespace
}  // namespace ov
