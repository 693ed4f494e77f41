#include "dashboard/entry_point.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/concurrency/interruption.h"
#include "platform/console/recording_console.h"
#include "platform/testing/log_capture.h"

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
  ov::test::LogCapture log;
  ov::console::RecordingConsole console;
  const ov::RunContext run(console, ".");
  ov::ExitStatus code = ov::run_guarded(run, [] { throw std::runtime_error("boom"); });
  EXPECT_EQ(code, ov::ExitStatus::Error);
  EXPECT_TRUE(console.has_line("Le script s'est arrêté à cause d'une erreur : boom"));
  const std::string text = log.file_text();
  EXPECT_NE(text.find(" - CRITICAL - Le script principal s'est terminé prématurément à cause d'une exception: boom\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("boom\n", text.find('\n') + 1), std::string::npos) << "trace line missing";
  EXPECT_EQ(ov::run_guarded(run, [] {}), ov::ExitStatus::Done);
}

// However an interrupted run leaves its body (the phase's Interrupted, the
// error of a prompt that Ctrl-C left unanswered, a quiet end), it is reported
// as an interrupt: one line, no French error, status 130.
TEST(TopLevelGuard, InterruptedRunSaysWhatStoppedAndEndsWith130) {
  struct Case {
    std::function<void()> body;
    std::string line;
  };
  const Case cases[] = {
      {[] { throw ov::Interrupted{"Collection interrupted: nothing was written."}; },
       "⚠ Collection interrupted: nothing was written."},
      {[] { throw std::runtime_error("No thread count given"); }, "⚠ Interrupted: nothing was written."},
      {[] {}, "⚠ Interrupted: nothing was written."},
  };
  std::stop_source interrupt;
  interrupt.request_stop();
  for (const auto& c : cases) {
    ov::console::RecordingConsole console;
    const ov::RunContext interrupted_run(console, ".", interrupt.get_token());
    EXPECT_EQ(ov::run_guarded(interrupted_run, c.body), ov::ExitStatus::Interrupted);
    EXPECT_EQ(console.texts(), (std::vector<std::string>{"", c.line}));
  }
  // Without a stop request an error is still an error.
  ov::console::RecordingConsole console;
  const ov::RunContext running(console, ".", std::stop_source().get_token());
  EXPECT_EQ(ov::run_guarded(running, [] { throw std::runtime_error("boom"); }), ov::ExitStatus::Error);
}

// The operator's "stop" to a failing call stops the run for everyone, but the
// run was not interrupted: its error is reported as one, status 1.
TEST(TopLevelGuard, ARunThatAnErrorStoppedEndsWithTheError) {
  ov::test::LogCapture log;
  ov::console::RecordingConsole console;
  std::stop_source interrupt;
  ov::RunContext run(console, ".", interrupt.get_token());
  const std::runtime_error stopped("Persistent error in get_patients (stopped by user)");
  run.stop_because(std::make_exception_ptr(stopped));
  EXPECT_EQ(ov::run_guarded(run, [&stopped] { throw stopped; }), ov::ExitStatus::Error);
  EXPECT_EQ(console.texts(), (std::vector<std::string>{
                                 "Le script s'est arrêté à cause d'une erreur : Persistent error in get_patients "
                                 "(stopped by user)"}));
}

TEST(TopLevelGuard, ClosingPromptComesAfterTwoLineBreaks) {
  ov::console::RecordingConsole console;
  console.answer("");
  ov::closing_prompt(ov::RunContext(console, "."));
  auto texts = console.texts();
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[texts.size() - 2], "");
  EXPECT_EQ(texts.back(), "");
  EXPECT_EQ(console.prompts(), (std::vector<std::string>{"Press Enter to exit..."}));
}

}  // namespace
