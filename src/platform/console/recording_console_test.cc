#include "platform/console/recording_console.h"

#include <gtest/gtest.h>

namespace ov::console {
namespace {

TEST(RecordingConsole, KeepsLinesWithStylesAndJoinedSpans) {
  RecordingConsole console;
  console.print("⚠ careful", Style::Warning);
  console.print_spans({{"a", Style::Bold}, {"b", Style::Plain}});
  ASSERT_EQ(console.lines().size(), 2u);
  EXPECT_EQ(console.lines()[0].style, Style::Warning);
  EXPECT_EQ(console.lines()[1].text, "ab");
  EXPECT_EQ(console.lines()[1].style, Style::Bold);
  EXPECT_TRUE(console.has_line("⚠ careful"));
  EXPECT_EQ(console.output(), "⚠ careful\nab\n");
}

TEST(RecordingConsole, AnswersFromTheScriptLikeLineInput) {
  RecordingConsole console;
  console.answer("abc").answer("").answer("7").answer("maybe").answer("").answer("2").answer_no_answer();
  auto digits = [](const std::string& s) { return s.find_first_not_of("0123456789") == std::string::npos; };
  // "abc" refused, "" takes the default.
  EXPECT_EQ(console.ask_text("Number of threads :", "12", digits), "12");
  EXPECT_EQ(console.ask_password("Password :", "secret"), "7");
  // "maybe" refused, "" takes the default.
  EXPECT_EQ(console.ask_yes_no("Write anyway?", false), false);
  EXPECT_EQ(console.ask_choice("Which?", {"one", "two"}), "two");
  EXPECT_EQ(console.ask_text("Name", "x"), std::nullopt);  // scripted no answer
  EXPECT_EQ(console.ask_yes_no("Again?", true), std::nullopt);  // queue exhausted
  EXPECT_EQ(console.prompts().size(), 8u);  // each refused answer asked again
  EXPECT_EQ(console.prompts().front(), "Number of threads :");
}

TEST(RecordingConsole, RecordsStatusAndErrorStream) {
  RecordingConsole console;
  {
    auto status = console.status("Fetching...");
    status->update("Still fetching...");
  }
  console.print_error_stream("trace");
  EXPECT_EQ(console.status_messages(), (std::vector<std::string>{"Fetching...", "Still fetching..."}));
  EXPECT_EQ(console.error_stream(), std::vector<std::string>{"trace"});
}

}  // namespace
}  // namespace ov::console
