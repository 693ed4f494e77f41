#include "platform/console/terminal_console.h"

#include <chrono>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace ov::console {
namespace {

struct LineMode : ::testing::Test {
  void feed(const std::string& input) { in.str(input); }
  TerminalConsole console_for(bool terminal = false) { return TerminalConsole(in, out, err, terminal); }
  std::istringstream in;
  std::ostringstream out, err;
};

bool digits_1_to_40(const std::string& s) {
  if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos || s.size() > 3) return false;
  int v = std::stoi(s);
  return v >= 1 && v <= 40;
}

TEST_F(LineMode, TextPromptTakesDefaultOnEmptyLineAndAsksAgainWhenRefused) {
  feed("0\n41\n4a\n007\n\n");
  auto console = console_for();
  EXPECT_EQ(console.ask_text("Number of threads :", "12", digits_1_to_40), "007");
  EXPECT_EQ(console.ask_text("Number of threads :", "12", digits_1_to_40), "12");
  EXPECT_EQ(console.ask_text("Number of threads :", "12", digits_1_to_40), std::nullopt);  // end of input
  EXPECT_NE(out.str().find("Number of threads : [12] "), std::string::npos);
}

TEST_F(LineMode, RefusedDefaultAndEndOfInputGiveNoAnswer) {
  feed("\n");  // the default itself is refused, then input ends
  auto console = console_for();
  EXPECT_EQ(console.ask_text("Q", "bad", [](const std::string& s) { return s == "good"; }), std::nullopt);
}

TEST_F(LineMode, PasswordAndItsDefaultNeverShowInClear) {
  feed("\nhunter2\n");
  auto console = console_for();
  EXPECT_EQ(console.ask_password("Password :", "s3cr3t-default"), "s3cr3t-default");
  EXPECT_EQ(console.ask_password("Password :", "s3cr3t-default"), "hunter2");
  EXPECT_EQ(out.str().find("s3cr3t"), std::string::npos);
  EXPECT_EQ(out.str().find("hunter2"), std::string::npos);
  EXPECT_NE(out.str().find("****"), std::string::npos);
}

TEST_F(LineMode, YesNoAcceptsWordsInAnyCaseAndEmptyForDefault) {
  struct Case {
    std::string line;
    bool default_value;
    std::optional<bool> expected;
  };
  // Only ASCII letters change case: an accented or full-width look-alike is
  // no answer, and the line is asked again until the input ends.
  const Case cases[] = {{"y", false, true},          {"YES", false, true},           {" No ", true, false},
                        {"\tyEs\t", false, true},     {"n", true, false},             {"", true, true},
                        {"", false, false},           {"YÉS", true, std::nullopt},    {"\xDD" "ES", true, std::nullopt},
                        {"\xEF\xBC\xB9", true, std::nullopt}};
  for (const auto& c : cases) {
    feed(c.line + "\n");
    in.clear();
    auto console = console_for();
    EXPECT_EQ(console.ask_yes_no("Write anyway?", c.default_value), c.expected) << "line '" << c.line << "'";
  }
  feed("perhaps\nyes\n");
  in.clear();
  auto console = console_for();
  EXPECT_EQ(console.ask_yes_no("Write anyway?", false), true);
  feed("");
  in.clear();
  EXPECT_EQ(console.ask_yes_no("Write anyway?", false), std::nullopt);
}

TEST_F(LineMode, ChoiceByNumberOrExactTextEmptyTakesFirst) {
  const std::vector<std::string> choices = {"Retry", "Skip", "Stop script (critical error)"};
  feed("2\nStop script (critical error)\n\n4\nskip\n3\n");
  auto console = console_for();
  EXPECT_EQ(console.ask_choice("What now?", choices), "Skip");
  EXPECT_EQ(console.ask_choice("What now?", choices), "Stop script (critical error)");
  EXPECT_EQ(console.ask_choice("What now?", choices), "Retry");
  // "4" is out of range and "skip" is not the exact text: both asked again.
  EXPECT_EQ(console.ask_choice("What now?", choices), "Stop script (critical error)");
  EXPECT_EQ(console.ask_choice("What now?", choices), std::nullopt);
}

TEST_F(LineMode, WaitForEnterEndsOnALineOrEndOfInput) {
  feed("anything\n");
  auto console = console_for();
  console.wait_for_enter("Press Enter to exit...");
  console.wait_for_enter("Press Enter to exit...");  // end of input: returns too
  EXPECT_NE(out.str().find("Press Enter to exit..."), std::string::npos);
}

TEST_F(LineMode, StylesOnlyOnATerminalWithoutNoColor) {
  unsetenv("NO_COLOR");
  auto plain = console_for(false);
  plain.print("✓ done", Style::Success);
  EXPECT_EQ(out.str(), "✓ done\n");
  out.str("");
  auto colored = console_for(true);
  colored.print("✓ done", Style::Success);
  EXPECT_EQ(out.str(), style_text("✓ done", Style::Success) + "\n");
  EXPECT_NE(out.str(), "✓ done\n");
  out.str("");
  setenv("NO_COLOR", "1", 1);
  auto no_color = console_for(true);
  no_color.print_spans({{"a", Style::Critical}, {"b", Style::Plain}});
  unsetenv("NO_COLOR");
  EXPECT_EQ(out.str(), "ab\n");
}

TEST_F(LineMode, StatusOffTerminalPrintsEachMessageOnce) {
  auto console = console_for(false);
  {
    auto status = console.status("Fetching organizations...");
    status->update("Almost there...");
  }
  EXPECT_EQ(out.str(), "Fetching organizations...\nAlmost there...\n");
}

TEST_F(LineMode, ErrorStreamGetsTraces) {
  auto console = console_for();
  console.print_error_stream("Traceback line");
  EXPECT_EQ(err.str(), "Traceback line\n");
  EXPECT_EQ(out.str(), "");
}

TEST(ConsoleThreads, SpinnerAnimatesAndStopsCleanly) {
  unsetenv("NO_COLOR");
  std::istringstream in;
  std::ostringstream out, err;
  TerminalConsole console(in, out, err, true);
  {
    auto status = console.status("Working...");
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    status->update("Still working...");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  console.print("after");
  std::string text = out.str();
  EXPECT_NE(text.find("Working..."), std::string::npos);
  EXPECT_NE(text.find("Still working..."), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 6), "after\n");
}

// Names and messages from services reach the console: their control
// characters show as escapes, with or without colours, while the program's
// own multi-line texts, tabs and styles come out as before.
TEST_F(LineMode, ControlCharactersInShownTextAreEscapedAndOwnTextStaysByteIdentical) {
  auto plain = console_for(false);
  plain.print("Centre \x1b[2J\u202eA\u009b");
  plain.print("line 1\n\tline 2", Style::Warning);
  plain.print_spans({{"a\x07", Style::Plain}, {"b", Style::Green}});
  plain.print_error_stream("Traceback:\n  error \x1b]0;title\x07");
  EXPECT_EQ(out.str(), "Centre \\x1b[2J\\u202eA\\u009b\nline 1\n\tline 2\na\\x07b\n");
  EXPECT_EQ(err.str(), "Traceback:\n  error \\x1b]0;title\\x07\n");

  unsetenv("NO_COLOR");
  std::ostringstream colored_out;
  TerminalConsole colored(in, colored_out, err, true);
  colored.print("✓ Done\x1b[0m", Style::Success);
  EXPECT_EQ(colored_out.str(), style_text("✓ Done\\x1b[0m", Style::Success) + "\n");
  EXPECT_NE(colored_out.str().find("\x1b["), std::string::npos);  // the style's own escapes stay
}

TEST_F(LineMode, TerminalsAsTheyAreColoursOnlyWhereTheCursorMovesAsciiWithoutUtf8) {
  struct Case { TerminalTraits traits; bool colours; const char* line; };
  const Case cases[] = {
      {{true, true, true}, true, "✓ Data saved ═"},
      {{true, false, true}, false, "✓ Data saved ═"},   // TERM=dumb
      {{true, true, false}, true, "+ Data saved ="},    // LANG=C
      {{false, true, false}, false, "✓ Data saved ═"},  // piped: as it always was
  };
  for (const auto& c : cases) {
    std::ostringstream shown;
    TerminalConsole console(in, shown, err, c.traits);
    console.print("✓ Data saved ═", Style::Success);
    EXPECT_EQ(shown.str().find('\x1b') != std::string::npos, c.colours && !no_color_requested()) << shown.str();
    EXPECT_NE(shown.str().find(c.line), std::string::npos) << shown.str();
  }
}

}  // namespace
}  // namespace ov::console
