#include "platform/console/unattended_console.h"

#include <gtest/gtest.h>

#include "platform/console/recording_console.h"

namespace {

using ov::console::RecordingConsole;
using ov::console::UnattendedConsole;

TEST(UnattendedConsole, EveryPromptTakesItsDefaultUnlessToldOtherwise) {
  RecordingConsole inner;  // no scripted answers: any prompt reaching it would get none
  UnattendedConsole console(inner, {{"Write anyway?", false}}, {"Stop", "Never offered"});
  EXPECT_EQ(console.ask_text("Number of threads :", "12"), "12");
  EXPECT_EQ(console.ask_password("password :", "s3cret"), "s3cret");
  EXPECT_EQ(console.ask_yes_no("Continue anyway?", false), false);
  EXPECT_EQ(console.ask_yes_no("Keep going?", true), true);
  EXPECT_EQ(console.ask_yes_no("Write anyway?", true), false);
  EXPECT_EQ(console.ask_choice("What now?", {"Retry", "Ignore", "Stop"}), "Stop");
  EXPECT_EQ(console.ask_choice("Which?", {"A", "B"}), "A");
  console.wait_for_enter("Press Enter to exit...");

  EXPECT_TRUE(inner.prompts().empty());
  EXPECT_EQ(inner.texts(), (std::vector<std::string>{"Number of threads : 12", "password : ********",
                                                      "Continue anyway? No", "Keep going? Yes", "Write anyway? No",
                                                      "What now? Stop", "Which? A"}));
  EXPECT_EQ(inner.output().find("s3cret"), std::string::npos);
}

TEST(UnattendedConsole, ARefusedDefaultStopsInsteadOfAskingAgain) {
  RecordingConsole inner;
  UnattendedConsole console(inner, {}, {});
  EXPECT_EQ(console.ask_text("login :", "user"), "user");
  EXPECT_THROW(console.ask_text("login :", "user"), ov::console::NoOperatorError);
  EXPECT_THROW(console.ask_text("Number of threads :", "x", [](const std::string& t) { return t != "x"; }),
               ov::console::NoOperatorError);
  EXPECT_EQ(console.ask_password("password :", ""), "");
  EXPECT_THROW(console.ask_password("password :", ""), ov::console::NoOperatorError);
}

TEST(UnattendedConsole, LinesGoThroughAndTheTerminalIsTheWrappedOnes) {
  RecordingConsole inner(true);
  UnattendedConsole console(inner, {}, {});
  console.print("hello", ov::console::Style::Warning);
  console.print_spans({{"a", ov::console::Style::Bold}, {"b", ov::console::Style::Plain}});
  console.print_error_stream("trace");
  EXPECT_TRUE(console.is_terminal());
  EXPECT_EQ(inner.texts(), (std::vector<std::string>{"hello", "ab"}));
  EXPECT_EQ(inner.lines()[0].style, ov::console::Style::Warning);
  EXPECT_EQ(inner.error_stream(), (std::vector<std::string>{"trace"}));
}

}  // namespace
