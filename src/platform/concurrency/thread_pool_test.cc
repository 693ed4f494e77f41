#include "platform/concurrency/thread_pool.h"

#include <atomic>
#include <chrono>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(ThreadPoolConcurrency, RunsEveryTaskAndGathersInCompletionOrder) {
  ov::ThreadPool pool(4);
  ov::CompletionQueue<int> results(pool);
  std::promise<void> release_first;
  auto gate = release_first.get_future().share();
  results.submit([gate] { gate.wait(); return 1; });
  for (int i = 2; i <= 20; ++i) results.submit([i] { return i; });
  int sum = 0;
  for (int i = 0; i < 19; ++i) {
    int v = results.next();
    EXPECT_NE(v, 1);  // the first task is still blocked
    sum += v;
  }
  release_first.set_value();
  EXPECT_EQ(results.next(), 1);
  EXPECT_EQ(sum, 209);
}

TEST(ThreadPoolConcurrency, ExceptionReachesTheGatherer) {
  ov::ThreadPool pool(2);
  ov::CompletionQueue<int> results(pool);
  results.submit([]() -> int { throw std::runtime_error("boom"); });
  EXPECT_THROW(results.next(), std::runtime_error);
}

TEST(ThreadPoolConcurrency, CancellingShutdownDropsQueuedTasksAndKeepsRunningOnes) {
  std::atomic<int> ran{0};
  std::promise<void> release;
  auto gate = release.get_future().share();
  std::promise<void> started;
  std::future<void> running, queued;
  {
    ov::ThreadPool pool(1);
    running = pool.submit([&, gate] { started.set_value(); gate.wait(); ++ran; });
    started.get_future().wait();
    queued = pool.submit([&] { ++ran; });
    pool.shutdown(false, true);
    release.set_value();
  }  // the destructor waits for the running task
  EXPECT_EQ(ran.load(), 1);
  EXPECT_NO_THROW(running.get());
  EXPECT_THROW(queued.get(), std::future_error);
}

// A gatherer must never wait for a task that can no longer report: one
// dropped by a cancelling shutdown, one submitted after shutdown, one that
// failed with something that is not a std::exception.
TEST(ThreadPoolConcurrency, EveryTaskReportsEvenWhenItNeverRunsOrThrowsANonStandardError) {
  ov::ThreadPool pool(1);
  ov::CompletionQueue<int> results(pool);
  std::promise<void> release;
  auto gate = release.get_future().share();
  std::promise<void> started;
  results.submit([&started, gate] { started.set_value(); gate.wait(); return 1; });
  started.get_future().wait();
  results.submit([]() -> int { throw 42; });
  results.submit([] { return 3; });
  pool.shutdown(false, true);  // drops the two queued tasks
  results.submit([] { return 4; });  // after shutdown
  release.set_value();
  int values = 0, not_run = 0;
  for (int i = 0; i < 4; ++i) {
    try {
      values += results.next();
    } catch (const ov::TaskNotRun&) {
      ++not_run;
    }
  }
  EXPECT_EQ(values, 1);
  EXPECT_EQ(not_run, 3);
}

TEST(ThreadPoolConcurrency, ANonStandardErrorOfARunningTaskReachesTheGatherer) {
  ov::ThreadPool pool(2);
  ov::CompletionQueue<int> results(pool);
  results.submit([]() -> int { throw 42; });
  EXPECT_THROW(results.next(), int);
}

}  // namespace
