// An outage seen on a terminal: the collection run in this process, with the
// real service layer against the stand-in services, a terminal console that
// draws its bars, and a laboratory service that fails until the operator is
// asked. Pauses between attempts are cut to a few milliseconds.
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "constants/settings.h"
#include "dashboard/collection/collection_run.h"
#include "dashboard/collection/collection_test_support.h"
#include "dashboard/service/failing_calls.h"
#include "dashboard/service/service_environment.h"
#include "platform/console/terminal_console.h"
#include "platform/json/json_file.h"
#include "platform/testing/log_capture.h"
#include "program_runner.h"
#include "screen_model.h"
#include "study_server_fixture.h"

namespace ov {
namespace {

const char* kOutagePassword = "throwaway-outage-test";

CollectionPhases phases_without_checks_or_export() {
  CollectionPhases phases;
  phases.load_mapping_configuration = [] {};
  phases.inclusion_mapper = [] { return test::source_echo_mapper(); };
  phases.export_configuration = [] { return std::optional<excel_export::ExportPhaseState>(excel_export::ExportPhaseState{}); };
  phases.quality_checks = [](const CompactJsonList&, const Json&) { return true; };
  phases.export_files = [](const excel_export::ExportPhaseState&) {};
  return phases;
}

TEST(E2eOutage, FailingCallsShowWhileWaitingAndTheQuestionNeverSharesARowWithBars) {
  test::StudyServerOptions server_options;
  server_options.password = kOutagePassword;
  server_options.size = 2;
  test::StudyServer server(test::fresh_folder("outage_server"), server_options);
  // Thirty failures: one whole call's worth with a single organization worker.
  server.control(Json::parse(R"({"rules": [{"service": "gdd", "endpoint": "/api/requests", "action": "status",
                                             "status": 503, "count": 30}]})"));
  test::ScratchDir dir;
  const Settings config = test::settings_for(server);

  // Login (default user, password), one thread, and "Ignore" at the question.
  std::istringstream in(std::string("\n") + kOutagePassword + "\n1\n2\n");
  std::ostringstream out, err;
  console::TerminalConsole console(in, out, err, true);
  RunContext run(console, dir.path(), {}, [](double) { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
  ServiceEnvironment services(config);
  test::LogCapture log;

  ThreadPool lab_pool(4);
  CollectionRunOptions options;
  options.center_mapping_file = dir.file("none.xlsx");
  options.inclusions_file = dir.file("orvanel_inclusions.json");
  options.organizations_file = dir.file("orvanel_organizations.json");
  RunReport report;
  {
    FailingCalls failing_calls(console);
    RemoteStudyService service(RetryContext{&run, &services, &failing_calls});
    run_collection(run, service, lab_pool, phases_without_checks_or_export(), options, report);
  }
  ASSERT_TRUE(std::filesystem::exists(options.inclusions_file)) << out.str();

  const std::string drawn = out.str();
  EXPECT_NE(drawn.find("⚠ Laboratory service failing: 1 call waiting, next attempt in"), std::string::npos);
  // At 80 columns each status line keeps its time to the next attempt and
  // names no internal operation.
  int status_lines = 0;
  for (auto at = drawn.find("failing:"); at != std::string::npos; at = drawn.find("failing:", at + 1)) {
    const std::string line = drawn.substr(at, drawn.find("\x1b[K", at) - at);
    ++status_lines;
    EXPECT_TRUE(std::regex_search(line, std::regex("next attempt in [0-9]+s( \\(laboratory requests\\))?$"))) << line;
    EXPECT_EQ(line.find("get_"), std::string::npos) << line;
  }
  EXPECT_GT(status_lines, 0);
  test::ScreenModel screen(80, 24);
  screen.feed(drawn);
  for (const auto& line : screen.wrapped_lines()) EXPECT_EQ(line.find("%|"), std::string::npos) << line;
  auto lines = screen.all_lines();
  auto first = std::find(lines.begin(), lines.end(),
                         "Persistent error in get_request_by_tube_id after 3 batches (30 attempts).");
  auto question = std::find(lines.begin(), lines.end(), "What would you like to do for get_request_by_tube_id?");
  ASSERT_NE(first, lines.end()) << drawn;
  ASSERT_NE(question, lines.end()) << ::testing::PrintToString(std::vector<std::string>(first, first + 8));
  ASSERT_GE(lines.end() - question, 5);
  ASSERT_LT(first, question);
  for (auto line = first; line != question + 5; ++line) {
    EXPECT_EQ(line->find("%|"), std::string::npos) << "bar text on the question's rows: " << *line;
    EXPECT_EQ(line->find("failing:"), std::string::npos) << "status text on the question's rows: " << *line;
  }
  // The bars come back once the question is answered.
  EXPECT_NE(drawn.find("Overall Progress", drawn.find("Answer (1-3) [1]")), std::string::npos);
  // The log keeps its own lines: 30 attempts, 2 batches, the skip; nothing
  // of the status line.
  int attempts = 0, batches = 0, skips = 0;
  for (const auto& line : log.lines()) {
    attempts += line.find("WARNING - Error in get_request_by_tube_id (Attempt ") != std::string::npos;
    batches += line.find("WARNING - Batch ") != std::string::npos;
    skips += line.find("WARNING - [IGNORE] User opted to skip get_request_by_tube_id") != std::string::npos;
    EXPECT_EQ(line.find("waiting"), std::string::npos) << line;
  }
  EXPECT_EQ(attempts, 30);
  EXPECT_EQ(batches, 2);
  EXPECT_EQ(skips, 1);
}

// "Stop script" on a terminal while every laboratory request fails: the one
// question ends the run; the bars never come back, nothing is written and
// no other question follows.
TEST(E2eOutage, StopAtTheQuestionEndsTheRunOnATerminal) {
  test::StudyServerOptions server_options;
  server_options.password = kOutagePassword;
  server_options.size = 4;
  test::StudyServer server(test::fresh_folder("outage_stop_server"), server_options);
  server.control(Json::parse(R"({"rules": [{"service": "gdd", "endpoint": "/api/requests", "status": 503}]})"));
  test::ScratchDir dir;
  const Settings config = test::settings_for(server);

  // Login (default user, password), four threads, and "Stop script" at the question.
  std::istringstream in(std::string("\n") + kOutagePassword + "\n4\n3\n");
  std::ostringstream out, err;
  console::TerminalConsole console(in, out, err, true);
  RunContext run(console, dir.path(), {}, [](double) { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
  ServiceEnvironment services(config);
  test::LogCapture log;
  ThreadPool lab_pool(SUBTASKS_POOL_THREADS);
  CollectionRunOptions options;
  options.center_mapping_file = dir.file("none.xlsx");
  options.inclusions_file = dir.file("orvanel_inclusions.json");
  options.organizations_file = dir.file("orvanel_organizations.json");
  RunReport report;
  const auto started = std::chrono::steady_clock::now();
  {
    FailingCalls failing_calls(console);
    EXPECT_THROW(run_collection_on_services(run, services, &failing_calls, lab_pool,
                                            phases_without_checks_or_export(), options, report),
                 RetryStoppedError);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  EXPECT_FALSE(std::filesystem::exists(options.inclusions_file));
  EXPECT_FALSE(std::filesystem::exists(options.organizations_file));

  const std::string drawn = out.str();
  const std::string question = "What would you like to do for get_request_by_tube_id?";
  auto asked = drawn.find(question);
  ASSERT_NE(asked, std::string::npos) << drawn;
  EXPECT_EQ(drawn.find(question, asked + 1), std::string::npos) << "asked again";
  EXPECT_NE(drawn.find("waiting call", asked), std::string::npos);
  // What the operator is left with: no bar under the question.
  test::ScreenModel screen(80, 24);
  screen.feed(drawn);
  auto lines = screen.all_lines();
  auto at = std::find(lines.begin(), lines.end(), question);
  ASSERT_NE(at, lines.end());
  for (auto line = at; line != lines.end(); ++line)
    EXPECT_EQ(line->find("%|"), std::string::npos) << "a bar stays after Stop: " << *line;
  EXPECT_FALSE(log.has_line_starting("ERROR - Error fetching request data"));
}

}  // namespace
}  // namespace ov
