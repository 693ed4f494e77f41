// Shared set-up of the service tests: an environment whose per-thread
// clients all talk to a fake server, test settings, a run on a recording
// console with recorded pauses instead of sleeps, and the log file in a
// scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "constants/settings.h"
#include "dashboard/service/retry_policy.h"
#include "dashboard/service/service_environment.h"
#include "dashboard/service/tokens.h"
#include "platform/console/recording_console.h"
#include "platform/http/fake_transport.h"
#include "platform/run_context.h"
#include "platform/testing/log_capture.h"
#include "dashboard/service/http_clients.h"

namespace ov::test {

inline constexpr const char* IAM = "https://iam.test";
inline constexpr const char* RC = "https://rc.test";
inline constexpr const char* GDD = "https://gdd.test";

// The deployment the service tests run in.
inline Settings test_settings() {
  Settings s;
  s.IAM_URL = IAM;
  s.RC_URL = std::string(RC) + "/";  // a trailing slash must not double the separator
  s.GDD_URL = GDD;
  s.RC_APP_ID = "11111111-2222-3333-4444-555555555555";
  s.RC_ORVANEL_PROTOCOL_ID = "proto-1";
  s.RC_ORVANEL_EXCLUDED_CENTERS = {"ex-1", "ex-2", "ex-3"};
  s.DEFAULT_USER_NAME = "default.user";
  return s;
}

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_shared<http::FakeServer>();
    // A test that starts over would otherwise keep its client of the previous server.
    environment.http_clients().clear_http_client();

    environment.tokens().store({"access-1", "refresh-1"});
    fresh_log();
  }

  void TearDown() override { log_capture.reset(); }

  // Clients whose requests go to this test's `server` (the one current when
  // the client is made).
  HttpClientFactory fake_clients() {
    return [this] { return std::make_unique<http::HttpClient>(std::make_unique<http::FakeTransport>(server)); };
  }

  // A call's context within this test's run and environment.
  RetryContext context(FailingCalls* failing_calls = nullptr) { return {&run, &environment, failing_calls}; }

  // Pauses are recorded instead of slept.
  PauseFunction recording_pause() {
    return [this](double seconds) {
      std::lock_guard lock(pause_lock);
      pauses.push_back(seconds);
    };
  }

  // The log's lines without their time stamps ("WARNING - message").
  std::vector<std::string> log_lines() const { return log_capture->lines(); }

  // An empty log for the next case of a table that reads each case's lines.
  void fresh_log() { log_capture.emplace(); }

  std::vector<double> recorded_pauses() {
    std::lock_guard lock(pause_lock);
    return pauses;
  }

  std::shared_ptr<http::FakeServer> server;
  console::RecordingConsole console;
  std::optional<test::LogCapture> log_capture;
  std::mutex pause_lock;
  std::vector<double> pauses;
  RunContext run{console, ".", {}, recording_pause()};
  // `draw` spreads the pauses (0.5: not at all, unless a Retry-After asks
  // for longer).
  double draw = 0.5;
  ServiceEnvironment environment{test_settings(), fake_clients(), LoginRetry::Never, [this] { return draw; }};
};

// The value of header `name`, or "<absent>".
inline std::string header_of(const http::Request& request, const std::string& name) {
  for (const auto& [key, value] : request.headers)
    if (key == name) return value;
  return "<absent>";
}

inline int count_of(const std::vector<std::string>& lines, const std::string& prefix) {
  int n = 0;
  for (const auto& line : lines)
    if (line.rfind(prefix, 0) == 0) ++n;
  return n;
}

}  // namespace ov::test
