// A scheduler's signals through the real program on a terminal: SIGTERM and
// SIGHUP stop a run as Ctrl-C does (cancelled at once, nothing written, the
// terminal given back) and end it with 128 + the signal; the run record says
// "in progress" while the run lasts and what ended it afterwards.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "platform/json/json_file.h"
#include "program_runner.h"
#include "pty_session.h"
#include "study_server_fixture.h"

namespace {

namespace fs = std::filesystem;
using ov::Json;
using ov::test::PtySession;

const char* kSignalsPassword = "throwaway-signals-test";
const char* kRunRecord = "ov_dashboard_run.json";

ov::test::StudyServer start_signals_server(const std::string& name) {
  ov::test::StudyServerOptions options;
  options.password = kSignalsPassword;
  options.size = 6;
  options.extra_args = {"--latency-ms", "25"};
  return ov::test::StudyServer(ov::test::fresh_folder(name), options);
}

// The files of an earlier run, its record of success among them.
std::map<std::string, std::string> write_previous_run_files(const fs::path& dir) {
  std::map<std::string, std::string> contents;
  for (const char* name : {"orvanel_inclusions.json", "orvanel_organizations.json", "orvanel_inclusions_old.json"}) {
    ov::write_json_file(dir / name, Json::array({Json{{"from", name}}}));
    contents[name] = ov::read_text_file(dir / name);
  }
  ov::write_json_file(dir / kRunRecord, Json{{"mode", "collection"}, {"exit_status", 0}});
  return contents;
}

TEST(E2eSchedulerSignals, SigtermAndSighupStopAnUnattendedRunAndTheRecordSaysSo) {
  auto server = start_signals_server("signals_server");
  struct Case { int signal; int status; const char* name; };
  for (const Case& c : {Case{SIGTERM, 143, "SIGTERM"}, Case{SIGHUP, 129, "SIGHUP"}}) {
    auto dir = ov::test::prepare_run_folder(std::string("signals_") + c.name, server, kSignalsPassword);
    auto before = write_previous_run_files(dir);
    PtySession session({OV_PROGRAM, "--no-input"}, dir, 80, 24);
    ASSERT_TRUE(session.wait_for("Overall Progress", 30)) << session.output();

    // While the run lasts, the earlier success no longer stands.
    auto record = ov::read_json_file(dir / kRunRecord);
    EXPECT_EQ(record["status"], "in progress") << c.name;
    EXPECT_EQ(record["pid"], session.pid()) << c.name;
    EXPECT_FALSE(record.contains("exit_status")) << c.name;
    EXPECT_TRUE(record["started_at"].is_string()) << c.name;

    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto sent = std::chrono::steady_clock::now();
    session.send_signal(c.signal);
    EXPECT_EQ(session.wait_exit(10), c.status) << c.name << "\n" << session.output();
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(3)) << c.name;

    EXPECT_NE(session.output().find("⚠ Collection interrupted: nothing was written."), std::string::npos) << c.name;
    EXPECT_NE(session.output().find(std::string("Ended by        : ") + c.name), std::string::npos)
        << c.name << "\n" << session.output();
    EXPECT_EQ(session.output().find("✓ Data saved to JSON files"), std::string::npos) << c.name;
    EXPECT_TRUE(session.terminal_in_normal_mode()) << c.name;
    for (const auto& [name, content] : before) EXPECT_EQ(ov::read_text_file(dir / name), content) << c.name << " " << name;
    EXPECT_FALSE(fs::exists(dir / "orvanel_organizations_old.json")) << c.name;

    auto ended = ov::read_json_file(dir / kRunRecord);
    EXPECT_EQ(ended["status"], "ended") << c.name;
    EXPECT_EQ(ended["ended_by"], c.name) << c.name;
    EXPECT_EQ(ended["exit_status"], c.status) << c.name;
    EXPECT_EQ(ended["started_at"], record["started_at"]) << c.name;
    std::string log = ov::read_text_file(dir / "dashboard.log");
    EXPECT_NE(log.find(std::string(" - WARNING - Interrupted by ") + c.name), std::string::npos) << c.name << "\n" << log;
  }
}

// At a prompt in raw mode, SIGTERM ends the prompt, gives the terminal back
// and the run ends with 143 after the closing prompt.
TEST(E2eSchedulerSignals, SigtermAtAPromptGivesTheTerminalBack) {
  auto server = start_signals_server("signals_prompt_server");
  auto dir = ov::test::prepare_run_folder("signals_prompt", server, kSignalsPassword);
  PtySession session({OV_PROGRAM}, dir, 80, 24);
  ASSERT_TRUE(session.wait_for("login :", 30)) << session.output();
  session.send_signal(SIGTERM);
  ASSERT_TRUE(session.wait_for("Press Enter to exit...", 5)) << session.output();
  EXPECT_TRUE(session.terminal_in_normal_mode());
  session.type("\r");
  EXPECT_EQ(session.wait_exit(10), 143) << session.output();
  EXPECT_NE(ov::read_text_file(dir / "dashboard.log").find(" - WARNING - Interrupted by SIGTERM"), std::string::npos);
}

}  // namespace
