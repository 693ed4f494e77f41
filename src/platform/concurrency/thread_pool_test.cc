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

}  // namespace
