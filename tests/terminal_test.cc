// The program in a real terminal (a pseudo-terminal of a given size) against
// the stand-in services: an interrupt in each phase stops the run without
// writing and gives the terminal back as it was; bar lines fit the width and
// are redrawn in place, never piled up; keys typed during the collection
// leave nothing behind.
#include <filesystem>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "platform/json/json_file.h"
#include "program_runner.h"
#include "pty_session.h"
#include "screen_model.h"
#include "study_server_fixture.h"

namespace {

namespace fs = std::filesystem;
using ov::Json;
using ov::test::PtySession;

const char* kTerminalPassword = "throwaway-terminal-test";
const char* kPreviousFiles[] = {"orvanel_inclusions.json", "orvanel_organizations.json",
                                "orvanel_inclusions_old.json", "orvanel_organizations_old.json"};

ov::test::StudyServer start_terminal_server(const std::string& name, std::vector<std::string> extra_args, int size = 6) {
  ov::test::StudyServerOptions options;
  options.password = kTerminalPassword;
  options.size = size;
  options.extra_args = std::move(extra_args);
  return ov::test::StudyServer(ov::test::fresh_folder(name), options);
}

// Files of an earlier run, each with its own content.
std::map<std::string, std::string> write_previous_files(const fs::path& dir) {
  std::map<std::string, std::string> contents;
  for (const char* name : kPreviousFiles) {
    ov::write_json_file(dir / name, Json::array({Json{{"from", name}}}));
    contents[name] = ov::read_text_file(dir / name);
  }
  return contents;
}

void expect_unchanged(const fs::path& dir, const std::map<std::string, std::string>& before) {
  for (const auto& [name, content] : before) EXPECT_EQ(ov::read_text_file(dir / name), content) << name;
  for (const auto& entry : fs::directory_iterator(dir)) {
    EXPECT_NE(entry.path().extension(), ".xlsx") << "workbook written: " << entry.path();
  }
}

// Enter at the login, password and thread-count prompts (their defaults).
void answer_start_prompts(PtySession& session) {
  for (const char* prompt : {"login :", "password :", "Number of threads :"}) {
    ASSERT_TRUE(session.wait_for(prompt, 30)) << prompt << "\n" << session.output();
    session.type("\r");
  }
}

// What the operator saw: no bar line ever wider than the terminal (messages
// may wrap, as any long line does), every bar line at most once (a bar
// redrawn in place, not copied down the screen).
void expect_clean_screen(const std::string& output, int columns, int rows) {
  ov::test::ScreenModel screen(columns, rows);
  screen.feed(output);
  for (const auto& line : screen.wrapped_lines()) {
    EXPECT_EQ(line.find("%|"), std::string::npos) << "a bar line wrapped at " << columns << " columns: " << line;
  }
  std::map<std::string, int> bar_lines;
  for (const auto& line : screen.all_lines()) {
    auto bar = line.find("%|");
    if (bar != std::string::npos) ++bar_lines[line.substr(0, line.rfind(':', bar))];
  }
  for (const auto& [bar, count] : bar_lines) EXPECT_EQ(count, 1) << "bar shown " << count << " times: " << bar;
  EXPECT_TRUE(screen.cursor_visible());
}

// Ctrl-C, the interrupt line, the closing prompt once, exit 130.
void interrupt_and_close(PtySession& session, const std::string& expected_line) {
  std::size_t from = session.output().size();
  session.type("\x03");
  ASSERT_TRUE(session.wait_for("Press Enter to exit...", 20, from)) << session.output();
  EXPECT_NE(session.output().find(expected_line, from), std::string::npos) << session.output().substr(from);
  session.type("\r");
  EXPECT_EQ(session.wait_exit(10), 130);
  EXPECT_EQ(session.output().find("Press Enter to exit..."), session.output().rfind("Press Enter to exit..."));
  EXPECT_EQ(session.output().find("✓ Data saved to JSON files"), std::string::npos);
  EXPECT_EQ(session.output().find("✓ Excel export completed"), std::string::npos);
  EXPECT_TRUE(session.terminal_in_normal_mode());
}

TEST(E2eTerminal, InterruptDuringTheCollectionAt80Columns) {
  auto server = start_terminal_server("pty_collect_server", {"--latency-ms", "25"});
  auto dir = ov::test::prepare_run_folder("pty_collect", server, kTerminalPassword);
  auto before = write_previous_files(dir);
  PtySession session({OV_PROGRAM}, dir, 80, 24);
  answer_start_prompts(session);
  ASSERT_TRUE(session.wait_for("Overall Progress", 30)) << session.output();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  interrupt_and_close(session, "⚠ Collection interrupted: nothing was written.");
  expect_unchanged(dir, before);
  expect_clean_screen(session.output(), 80, 24);
  EXPECT_NE(ov::read_text_file(dir / "dashboard.log").find(" - WARNING - Interrupted by SIGINT (Ctrl-C)"),
            std::string::npos);
}

TEST(E2eTerminal, InterruptAtTheQualityQuestionWritesNothing) {
  // Counters that disagree with the patients make the checks critical, so
  // the run stops at the question whether to write anyway.
  auto server = start_terminal_server("pty_checks_server", {"--stats-mismatch", "2"});
  auto dir = ov::test::prepare_run_folder("pty_checks", server, kTerminalPassword);
  auto before = write_previous_files(dir);
  PtySession session({OV_PROGRAM}, dir, 100, 30);
  answer_start_prompts(session);
  ASSERT_TRUE(session.wait_for("Do you want to write the results anyway?", 60)) << session.output();
  interrupt_and_close(session, "⚠ Quality checks interrupted: nothing was written.");
  expect_unchanged(dir, before);
  // Ctrl-C at a prompt comes as a key, not as a signal: logged all the same.
  EXPECT_NE(ov::read_text_file(dir / "dashboard.log").find(" - WARNING - Interrupted by SIGINT (Ctrl-C)"),
            std::string::npos);
}

// A whole run at 60 columns and 5 rows, with keys pressed while the bars run:
// bars fit the width, those beyond the rows are counted, every bar stays in
// place (an echoed Enter would push the block down and leave copies). Small
// centres, so that many organization bars are open at once.
TEST(E2eTerminal, NarrowAndShortTerminalShowsFittingBarsOnly) {
  auto server = start_terminal_server("pty_narrow_server", {"--latency-ms", "2", "--max-centre-patients", "3"}, 12);
  auto dir = ov::test::prepare_run_folder("pty_narrow", server, kTerminalPassword);
  PtySession session({OV_PROGRAM}, dir, 60, 5);
  answer_start_prompts(session);
  ASSERT_TRUE(session.wait_for("Overall Progress", 30)) << session.output();
  session.type("\r\r\rx\r");
  ASSERT_TRUE(session.wait_for("Press Enter to exit...", 60)) << session.output();
  session.type("\r");
  EXPECT_EQ(session.wait_exit(10), 0) << session.output();
  EXPECT_NE(session.output().find("✓ Data saved to JSON files"), std::string::npos);
  expect_clean_screen(session.output(), 60, 5);
  EXPECT_NE(session.output().find(" more\x1b[K"), std::string::npos) << "no \"+N more\" line";
  EXPECT_TRUE(session.terminal_in_normal_mode());
}

// The masked default of the password prompt is a whole: it shows as a mask
// of fixed width whatever its length, Enter takes it, the first key typed
// replaces it and Backspace clears it.
TEST(E2eTerminal, TheMaskedDefaultIsTakenReplacedOrClearedWhole) {
  auto server = start_terminal_server("pty_mask_server", {});
  auto dir = ov::test::prepare_run_folder("pty_mask", server, kTerminalPassword);
  const std::string typed(std::string(kTerminalPassword).size(), '*');
  struct Case { const char* label; const char* default_password; std::string keys; };
  const Case cases[] = {
      {"typed over a wrong default", "a-wrong-default-of-some-length", std::string(kTerminalPassword) + "\r"},
      {"cleared by one backspace", "another-wrong-one", "\x7f" + std::string(kTerminalPassword) + "\r"},
      {"taken by Enter", kTerminalPassword, "\r"},
  };
  for (const auto& c : cases) {
    PtySession session({OV_PROGRAM}, dir, 80, 24, {{"OV_DEFAULT_PASSWORD", c.default_password}});
    ASSERT_TRUE(session.wait_for("login :", 30)) << session.output();
    session.type("\r");
    ASSERT_TRUE(session.wait_for("password :", 10)) << session.output();
    ASSERT_TRUE(session.wait_for("password :\x1b[0m ********", 5)) << c.label << "\n" << session.output();
    std::size_t from = session.output().size();
    EXPECT_FALSE(session.wait_for("*********", 0.3, from - 9)) << c.label << ": the mask gives the length away";
    session.type(c.keys);
    ASSERT_TRUE(session.wait_for("Number of threads :", 15)) << c.label << "\n" << session.output();
    EXPECT_EQ(session.output().find("Login Error"), std::string::npos) << c.label;
    if (c.keys.size() > 1) {
      EXPECT_NE(session.output().find(typed, from), std::string::npos) << c.label;
    }
    EXPECT_EQ(session.output().find(c.default_password), std::string::npos) << c.label << ": the default shown";
    session.type("\x03");
    ASSERT_TRUE(session.wait_for("Press Enter to exit...", 10)) << session.output();
    session.type("\r");
    EXPECT_EQ(session.wait_exit(10), 130) << c.label;
  }
}

}  // namespace
