#include "platform/run_context.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <vector>

#include "platform/concurrency/interruption.h"
#include "platform/console/recording_console.h"

namespace ov {
namespace {

struct RunContextTest : ::testing::Test {
  console::RecordingConsole console;
  std::stop_source interrupt;
  std::vector<double> pauses;
  RunContext run{console, "out", interrupt.get_token(), [this](double seconds) { pauses.push_back(seconds); }};
};

TEST_F(RunContextTest, PausesGoThroughThePauseFunctionAndOnlyThePlainOneEndsAtTheStop) {
  run.pause(1.5);
  run.pause_through_stop(2);
  EXPECT_EQ(pauses, (std::vector<double>{1.5, 2}));
  interrupt.request_stop();
  EXPECT_TRUE(run.stop().stop_requested());
  EXPECT_THROW(run.pause(3), Interrupted);
  EXPECT_NO_THROW(run.pause_through_stop(4));
  EXPECT_EQ(pauses, (std::vector<double>{1.5, 2, 3, 4}));
  EXPECT_FALSE(run.run_stop().cause()) << "an interrupt is no error";
}

TEST_F(RunContextTest, AnErrorThatStopsTheRunIsKeptAndTheInterruptIsLeftAlone) {
  run.stop_because(std::make_exception_ptr(std::runtime_error("stopped by user")));
  EXPECT_TRUE(run.stop().stop_requested());
  EXPECT_FALSE(interrupt.stop_requested());
  try {
    raising_stop_cause(run.run_stop(), [] { throw Interrupted{}; });
    FAIL() << "the run left without its cause";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "stopped by user");
  }
  EXPECT_EQ(&run.console(), &console);
  EXPECT_EQ(run.output_folder(), std::filesystem::path("out"));
}

TEST(RunContextSleep, AStopCutsARealPauseShort) {
  console::RecordingConsole console;
  std::stop_source interrupt;
  RunContext run(console, ".", interrupt.get_token());
  interrupt.request_stop();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_THROW(run.pause(30), Interrupted);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

}  // namespace
}  // namespace ov
