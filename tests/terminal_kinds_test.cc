// Terminals as operators have them, through the real program on a
// pseudo-terminal against the stand-in: a terminal that cannot move its
// cursor (TERM=dumb or unset) gets plain lines and no escape sequence at
// all, a locale without UTF-8 gets ASCII only, and output to a pipe stays as
// it always was.
#include <algorithm>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "program_runner.h"
#include "pty_session.h"
#include "study_server_fixture.h"

namespace {

using ov::test::PtySession;

const char* kTerminalKindsPassword = "throwaway-terminal-kinds-test";

// A whole collection run, Enter at every prompt, up to the closing prompt.
// `password_keys` answer the password prompt.
std::string whole_run(const ov::test::StudyServer& server, const std::string& name,
                      const std::map<std::string, std::string>& env, const std::string& password_keys = "\r") {
  auto dir = ov::test::prepare_run_folder(name, server, kTerminalKindsPassword);
  PtySession session({OV_PROGRAM}, dir, 80, 24, env);
  for (const char* prompt : {"login :", "password :", "Number of threads :"}) {
    EXPECT_TRUE(session.wait_for(prompt, 30)) << prompt << "\n" << session.output();
    session.type(std::string(prompt) == "password :" ? password_keys : "\r");
  }
  EXPECT_TRUE(session.wait_for("Press Enter to exit...", 60)) << session.output();
  session.type("\r");
  EXPECT_EQ(session.wait_exit(10), 0) << session.output();
  EXPECT_TRUE(session.terminal_in_normal_mode());
  return session.output();
}

TEST(E2eTerminalKinds, DumbTerminalsGetPlainLinesAndOtherLocalesAscii) {
  ov::test::StudyServerOptions options;
  options.password = kTerminalKindsPassword;
  options.size = 4;
  options.extra_args = {"--latency-ms", "2"};
  ov::test::StudyServer server(ov::test::fresh_folder("terminal_kinds_server"), options);

  for (const auto& [label, env] : std::map<std::string, std::map<std::string, std::string>>{
           {"TERM=dumb", {{"TERM", "dumb"}}}, {"TERM unset", {{"TERM", ""}}}}) {
    // The password typed, with the terminal's echo off.
    const std::string out = whole_run(server, "terminal_dumb", env, std::string(kTerminalKindsPassword) + "\r");
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << label << ": an escape sequence was sent\n" << out;
    EXPECT_NE(out.find("Fetching Organizations Counters                     : 100%|"), std::string::npos) << label << "\n" << out;
    EXPECT_NE(out.find("Overall Progress"), std::string::npos) << label;
    EXPECT_NE(out.find("✓ Data saved to JSON files"), std::string::npos) << label;
    // The password typed at a line prompt is not shown; its default is masked.
    EXPECT_EQ(out.find(kTerminalKindsPassword), std::string::npos) << label;
  }

  const std::string ascii = whole_run(server, "terminal_ascii", {{"LANG", "C"}, {"LC_ALL", ""}, {"LC_CTYPE", ""}});
  auto non_ascii = std::find_if(ascii.begin(), ascii.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  EXPECT_EQ(non_ascii, ascii.end()) << "non-ASCII at " << (non_ascii - ascii.begin()) << ": "
                                    << ::testing::PrintToString(std::string(std::max(ascii.begin(), non_ascii - 40), std::min(ascii.end(), non_ascii + 20)));
  for (const char* line : {"+ Data saved to JSON files", "=== Excel Export ===", "100%|####"})
    EXPECT_NE(ascii.find(line), std::string::npos) << line << "\n" << ascii;
}

// A line prompt on a dumb terminal still ends on Ctrl-C.
TEST(E2eTerminalKinds, CtrlCAtALinePromptOfADumbTerminal) {
  ov::test::StudyServerOptions options;
  options.password = kTerminalKindsPassword;
  ov::test::StudyServer server(ov::test::fresh_folder("terminal_kinds_ctrl_c_server"), options);
  auto dir = ov::test::prepare_run_folder("terminal_dumb_ctrl_c", server, kTerminalKindsPassword);
  PtySession session({OV_PROGRAM}, dir, 80, 24, {{"TERM", "dumb"}});
  ASSERT_TRUE(session.wait_for("login :", 30)) << session.output();
  session.type("\x03");
  ASSERT_TRUE(session.wait_for("Press Enter to exit...", 5)) << session.output();
  session.type("\r");
  EXPECT_EQ(session.wait_exit(10), 130) << session.output();
  EXPECT_TRUE(session.terminal_in_normal_mode());
}

TEST(E2eTerminalKinds, PipedOutputStaysAsItWasWhateverTheTerminalAndLocale) {
  auto dir = ov::test::fresh_folder("terminal_kinds_piped");
  std::filesystem::create_directory_symlink(std::filesystem::path(OV_SOURCE_DIR) / "config", dir / "config");
  auto result = ov::test::run_program({OV_PROGRAM, "--check-only"}, dir, "\n", {{"LANG", "C"}, {"TERM", "dumb"}});
  EXPECT_NE(result.out.find("═══ CHECK ONLY MODE ═══"), std::string::npos) << result.out;
}

}  // namespace
