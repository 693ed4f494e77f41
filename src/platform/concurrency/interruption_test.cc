#include "platform/concurrency/interruption.h"

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "platform/concurrency/thread_pool.h"

namespace ov {
namespace {

using namespace std::chrono_literals;

// A stop requested from another thread after a short while.
std::jthread stop_soon(std::stop_source& source) {
  return std::jthread([&source] {
    std::this_thread::sleep_for(50ms);
    source.request_stop();
  });
}

TEST(ConcurrencyInterruption, StopRequestCutsAPauseShortAndRaises) {
  std::stop_source source;
  auto stopper = stop_soon(source);
  // Without the stop this would sleep for ten minutes.
  EXPECT_THROW(sleep_or_interrupt(600, source.get_token()), Interrupted);
  EXPECT_NO_THROW(sleep_or_interrupt(0.001, std::stop_token{}));
}

TEST(ConcurrencyInterruption, GathererStopsWaitingForABlockedTask) {
  std::stop_source source;
  std::promise<void> release;
  auto gate = release.get_future().share();
  ThreadPool pool(2);
  CompletionQueue<int> results(pool);
  results.submit([gate] {
    gate.wait();
    return 1;
  });
  results.submit([] { return 2; });
  EXPECT_EQ(results.next(source.get_token()), 2);
  {
    auto stopper = stop_soon(source);
    EXPECT_THROW(results.next(source.get_token()), Interrupted);
  }
  release.set_value();  // the blocked task ends; the pool can be left
}

TEST(ConcurrencyInterruption, ThePhaseThatKnowsNamesTheInterruptionOnce) {
  std::stop_source source;
  source.request_stop();
  try {
    describing_interruption("the collection", [&] {
      describing_interruption("a patient", [&] { throw_if_interrupted(source.get_token()); });
    });
    FAIL() << "no interruption";
  } catch (const Interrupted& interrupted) {
    EXPECT_EQ(interrupted.what, "a patient");
  }
  EXPECT_EQ(describing_interruption("nothing", [] { return 7; }), 7);
}

}  // namespace
}  // namespace ov
