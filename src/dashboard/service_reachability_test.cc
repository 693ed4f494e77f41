/*
 * Checks the report on unreachable services with made-up connection checks, so no network is used.
 * Canned failures are keyed by address, and the console must then show exactly the expected lines,
 * in the order of the settings, with SetupError raised if there are any. A second test requests
 * the run's stop from within the checks and expects Interrupted with nothing printed.
 */
#include "dashboard/service_reachability.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "dashboard/setup_check.h"
#include "platform/concurrency/interruption.h"
#include "platform/console/recording_console.h"

namespace ov {
namespace {

// Two addresses are marked as coming from the file and one from the environment, so both wordings
// of the origin appear in the expected lines.
LoadedSettings three_services() {
  LoadedSettings loaded;
  loaded.values.IAM_URL = "https://iam.test";
  loaded.values.RC_URL = "https://rc.test:8443";
  loaded.values.GDD_URL = "https://127.0.0.1:1";
  loaded.file = "/etc/ov/ov_dashboard_settings.json";
  loaded.file_keys = {"IAM_URL", "RC_URL"};
  loaded.from_environment = {"GDD_URL"};
  return loaded;
}

// Each address's answer, after a pause that shows whether they run at once.
ConnectionCheck answering(std::map<std::string, std::string> failures) {
  // An address that is not in the map counts as reachable. Several threads call this at once; it
  // only reads its map, so it needs no lock.
  return [failures = std::move(failures)](const std::string& address) -> std::optional<std::string> {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto found = failures.find(address);
    if (found == failures.end()) return std::nullopt;
    return found->second;
  };
}

TEST(ServiceReachability, EachUnreachableServiceGetsOneLineAndTheRunStops) {
  struct Case {
    std::map<std::string, std::string> failures;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {{}, {}},
      {{{"https://127.0.0.1:1", "Couldn't connect to server"}},
       {"Setting GDD_URL \"https://127.0.0.1:1\" cannot be reached: Couldn't connect to server (from environment "
        "variable OV_GDD_URL)"}},
      {{{"https://iam.test", "Could not resolve hostname"}, {"https://rc.test:8443", "SSL certificate problem"},
        {"https://127.0.0.1:1", "Timeout was reached"}},
       {"Setting IAM_URL \"https://iam.test\" cannot be reached: Could not resolve hostname (from "
        "/etc/ov/ov_dashboard_settings.json)",
        "Setting RC_URL \"https://rc.test:8443\" cannot be reached: SSL certificate problem (from "
        "/etc/ov/ov_dashboard_settings.json)",
        "Setting GDD_URL \"https://127.0.0.1:1\" cannot be reached: Timeout was reached (from environment variable "
        "OV_GDD_URL)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines.size());
    console::RecordingConsole console;
    const RunContext run(console, ".");
    // In a row the three pauses would take at least 900 ms, so the limit of 800 ms below fails if
    // the checks stop running in parallel.
    auto started = std::chrono::steady_clock::now();
    if (c.lines.empty()) {
      EXPECT_NO_THROW(check_services_reachable(run, three_services(), answering(c.failures)));
    } else {
      EXPECT_THROW(check_services_reachable(run, three_services(), answering(c.failures)), SetupError);
    }
    // Three checks of 300 ms each, side by side.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(800));
    std::vector<std::string> expected;
    for (const auto& line : c.lines) expected.push_back("✗ " + line);
    EXPECT_EQ(console.texts(), expected);
  }
}

TEST(ServiceReachability, AnInterruptDuringTheChecksIsNoFinding) {
  std::stop_source interrupt;
  console::RecordingConsole console;
  // Requests the stop and then returns a failure, as a connection cut short would. All three
  // checks do so, but repeated stop requests have no further effect.
  auto cut_short = [&interrupt](const std::string&) -> std::optional<std::string> {
    interrupt.request_stop();
    return "Callback aborted";
  };
  const RunContext interrupted_run(console, ".", interrupt.get_token());
  // Three failures are at hand here, so SetupError would be raised if the stop were not looked at
  // first.
  EXPECT_THROW(check_services_reachable(interrupted_run, three_services(), cut_short), Interrupted);
  EXPECT_TRUE(console.texts().empty());
}

}  // namespace
}  // namespace ov
