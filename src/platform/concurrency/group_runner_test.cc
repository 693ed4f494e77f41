/*
 * Runs real worker threads through GroupRunner and checks what must hold whatever the timing: how
 * much work overlaps, that items run exactly once, and how a failure or a stop request reaches the
 * waiter. Callbacks that run unlocked count with atomics; opened and closed use plain maps, since
 * the runner's lock covers them. Short sleeps give the workers time to overlap.
 */
#include "platform/concurrency/group_runner.h"

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "platform/concurrency/interruption.h"

namespace ov {
namespace {

using namespace std::chrono_literals;

// Counts the work running at once, and keeps its highest value.
struct InFlight {
  std::atomic<int> now{0};
  std::atomic<int> most{0};
  void enter() {
    // A failed exchange loads the current highest into `seen`, so the loop ends once this thread
    // has stored n or another has stored at least as much.
    int n = ++now;
    int seen = most.load();
    while (n > seen && !most.compare_exchange_weak(seen, n)) {
    }
  }
  void leave() { --now; }
};

TEST(GroupRunnerConcurrency, EveryItemRunsOnceWithinTheWorkerBound) {
  const std::vector<std::size_t> sizes = {60, 5, 0, 5, 5, 1, 0, 5};
  const int workers = 4;
  InFlight in_flight;
  std::vector<std::atomic<int>> runs(100);
  std::map<std::size_t, int> opened, closed;  // touched under the runner's lock only
  std::map<int, std::size_t> slot_owner;
  GroupWork work;
  work.start = [&](std::size_t group) {
    in_flight.enter();
    std::this_thread::sleep_for(1ms);
    in_flight.leave();
    return sizes[group];
  };
  work.run = [&](std::size_t group, std::size_t item) {
    in_flight.enter();
    // Gives each item its own index across the groups: item 2 of group 3 is 60 + 5 + 0 + 2 = 67.
    // The sizes add up to 81, so indexes 0 to 80 are used.
    std::size_t first = 0;
    for (std::size_t g = 0; g < group; ++g) first += sizes[g];
    ++runs[first + item];
    std::this_thread::sleep_for(200us);
    in_flight.leave();
  };
  work.opened = [&](std::size_t group, int slot) {
    ++opened[group];
    EXPECT_FALSE(slot_owner.contains(slot)) << "slot " << slot << " shown twice";
    slot_owner[slot] = group;
    EXPECT_LT(slot, workers);
  };
  work.closed = [&](std::size_t group, int slot) {
    ++closed[group];
    EXPECT_EQ(slot_owner.at(slot), group);
    slot_owner.erase(slot);
  };
  {
    // Leaving this scope joins the workers, so the maps can be read afterwards without the lock.
    GroupRunner runner(workers, sizes.size(), work);
    runner.wait();
  }
  for (int i = 0; i < 81; ++i) EXPECT_EQ(runs[static_cast<std::size_t>(i)], 1) << "item " << i;
  EXPECT_LE(in_flight.most, workers);
  for (std::size_t g = 0; g < sizes.size(); ++g) {
    EXPECT_EQ(opened[g], 1) << g;
    EXPECT_EQ(closed[g], 1) << g;
  }
}

TEST(GroupRunnerConcurrency, TheFirstFailureStopsTheHandingOutAndReachesTheWaiter) {
  const int workers = 3;
  std::atomic<std::size_t> last_item{0};
  std::promise<void> failure_seen;
  std::shared_future<void> gate = failure_seen.get_future().share();
  GroupWork work;
  work.start = [](std::size_t) { return std::size_t{1000}; };
  work.run = [&](std::size_t, std::size_t item) {
    std::size_t seen = last_item.load();
    while (item > seen && !last_item.compare_exchange_weak(seen, item)) {
    }
    if (item == 10) throw std::runtime_error("patient 10 failed");
    // The gate holds each of the two other workers at one item above 10, so item 12 is the highest
    // that can be reached.
    if (item > 10) gate.wait();  // the items already handed out end after the failure
  };
  GroupRunner runner(workers, 2, work);
  try {
    runner.wait();
    ADD_FAILURE() << "the failure did not reach the waiter";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "patient 10 failed");
  }
  // Must come before the runner is destroyed: its destructor joins workers that may still be held
  // at the gate.
  failure_seen.set_value();
  std::this_thread::sleep_for(2ms);  // room for any item handed out wrongly
  // Only the items already handed out when item 10 failed have run.
  EXPECT_LE(last_item.load(), 10u + workers - 1);
}

TEST(GroupRunnerConcurrency, AFailedStartEndsTheRunToo) {
  GroupWork work;
  work.start = [](std::size_t group) -> std::size_t {
    if (group == 1) throw std::runtime_error("page skipped");
    return 2;
  };
  work.run = [](std::size_t, std::size_t) {};
  GroupRunner runner(2, 5, work);
  EXPECT_THROW(runner.wait(), std::runtime_error);
}

TEST(GroupRunnerConcurrency, AStopRequestEndsTheWaitAndTheDestructorWaitsForTheRunningItems) {
  std::stop_source interrupt;
  std::atomic<int> running{0};
  std::atomic<int> started{0};
  GroupWork work;
  work.start = [](std::size_t) { return std::size_t{100000}; };
  work.run = [&](std::size_t, std::size_t) {
    ++running;
    // The increment gives 5 to one thread only, so the stop is requested once, from inside an
    // item.
    if (++started == 5) interrupt.request_stop();
    std::this_thread::sleep_for(1ms);
    --running;
  };
  {
    GroupRunner runner(4, 1, work);
    EXPECT_THROW(runner.wait(interrupt.get_token()), Interrupted);
    // The interrupted wait() has cancelled nothing; the workers go on taking items until this
    // call.
    runner.cancel();
  }
  EXPECT_EQ(running, 0);
  EXPECT_LT(started, 100000);
}

}  // namespace
}  // namespace ov
