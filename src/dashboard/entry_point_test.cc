#include "dashboard/entry_point.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/console/recording_console.h"
#include "platform/log/log.h"

namespace {

using Args = std::vector<std::string>;

struct ModeCalls {
  std::string chosen;
  Args check_only_args;
  ov::RunModes modes() {
    return {[this](const Args& a) { chosen = "check-only", check_only_args = a; },
            [this] { chosen = "excel-only"; }, [this] { chosen = "collection"; }};
  }
};

TEST(ModeChoice, FlagsAreTestedInOrderWhereverTheyStand) {
  struct Case { Args args; const char* mode; };
  const Case cases[] = {
      {{"prog"}, "collection"},
      {{"prog", "--unknown"}, "collection"},
      {{"prog", "--excel-only"}, "excel-only"},
      {{"prog", "--check-only"}, "check-only"},
      {{"prog", "--excel-only", "--check-only"}, "check-only"},
      {{"prog", "x", "--check-only"}, "check-only"},
  };
  for (const auto& c : cases) {
    ModeCalls calls;
    ov::choose_mode(c.args, calls.modes());
    EXPECT_EQ(calls.chosen, c.mode);
  }
}

TEST(ModeChoice, DebugIsRemovedOnceBeforeTheCheckOnlyPositionsAreRead) {
  Args args = {"prog", "--debug", "--check-only", "cur.json", "old.json", "--debug"};
  EXPECT_TRUE(ov::consume_debug_flag(args));
  EXPECT_EQ(args, (Args{"prog", "--check-only", "cur.json", "old.json", "--debug"}));
  ModeCalls calls;
  ov::choose_mode(args, calls.modes());
  EXPECT_EQ(calls.check_only_args[2], "cur.json");
  Args plain = {"prog"};
  EXPECT_FALSE(ov::consume_debug_flag(plain));
}

TEST(TopLevelGuard, ErrorIsLoggedWithTraceAndPrintedInFrench) {
  auto log_path = (std::filesystem::temp_directory_path() / "ov_guard_test.log").string();
  ov::log::open(log_path);
  ov::console::RecordingConsole console;
  int code = ov::run_guarded(console, [] { throw std::runtime_error("boom"); });
  ov::log::close();
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(console.has_line("Le script s'est arrêté à cause d'une erreur : boom"));
  std::ifstream in(log_path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find(" - CRITICAL - Le script principal s'est terminé prématurément à cause d'une exception: boom\n"),
            std::string::npos)
      << text.str();
  EXPECT_NE(text.str().find("boom\n", text.str().find('\n') + 1), std::string::npos) << "trace line missing";
  EXPECT_EQ(ov::run_guarded(console, [] {}), 0);
}

TEST(TopLevelGuard, ClosingPromptComesAfterTwoLineBreaks) {
  ov::console::RecordingConsole console;
  console.answer("");
  ov::closing_prompt(console);
  auto texts = console.texts();
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[texts.size() - 2], "");
  EXPECT_EQ(texts.back(), "");
  EXPECT_EQ(console.prompts(), (std::vector<std::string>{"Press Enter to exit..."}));
}

}  // namespace
