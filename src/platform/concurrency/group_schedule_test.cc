/*
 * Tests the schedule on a single thread, by calling it as workers would. A simulation keeps its
 * own books of what was started, handed out, ended and opened, and compares the schedule's answers
 * with them over several shapes and random finishing orders. Two further tests walk through short
 * fixed sequences, one for the order between ready groups and their slots, one for a cancel.
 */
#include "platform/concurrency/group_schedule.h"

#include <map>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace ov {
namespace {

using Kind = GroupSchedule::Task::Kind;

// Drives a schedule the way workers would, finishing the running work in a
// random order, and checks every decision against what is known at that
// moment.
struct Simulation {
  // schedule takes its size from this->sizes, since the parameter of the same name has been moved
  // from by then; this relies on the sizes member being declared before schedule.
  Simulation(std::vector<std::size_t> sizes, int workers, unsigned seed)
      : sizes(std::move(sizes)), workers(workers), schedule(this->sizes.size(), workers), random(seed) {}

  struct Busy {
    GroupSchedule::Task task;
  };

  // Alternates two steps until nothing is busy: hand work to the free workers, then end one piece
  // picked at random.
  void run() {
    std::vector<Busy> busy;
    int free_workers = workers;
    while (true) {
      // Every free worker asks for work.
      while (free_workers > 0) {
        GroupSchedule::Task task = schedule.next();
        if (task.kind == Kind::Wait || task.kind == Kind::Finished) {
          // An idle answer is right only when no started group has items left; Finished also needs
          // every group started, and Wait a start under way.
          EXPECT_EQ(known_items_left(), 0u) << "a worker stays idle while items remain";
          if (task.kind == Kind::Finished) {
            EXPECT_EQ(next_start, sizes.size());
          } else {
            EXPECT_GT(starting, 0u);
          }
          // One idle answer stands for the other free workers too: next() changes nothing when it
          // gives Wait or Finished.
          break;
        }
        --free_workers;
        if (task.kind == Kind::StartGroup) {
          EXPECT_EQ(task.group, next_start++) << "groups start in order";
          ++starting;
        } else {
          EXPECT_EQ(task.item, handed[task.group]++) << "items of a group go in order";
          if (task.opens_group) open(task.group, task.slot);
          EXPECT_EQ(open_slots.at(task.group), task.slot);
        }
        busy.push_back({task});
      }
      if (busy.empty()) break;
      std::uniform_int_distribution<std::size_t> pick(0, busy.size() - 1);
      std::size_t i = pick(random);
      GroupSchedule::Task done = busy[i].task;
      busy.erase(busy.begin() + static_cast<std::ptrdiff_t>(i));
      ++free_workers;
      if (done.kind == Kind::StartGroup) {
        --starting;
        started[done.group] = true;
        int slot = schedule.started(done.group, sizes[done.group]);
        if (sizes[done.group] == 0) {
          ASSERT_GE(slot, 0);
          open(done.group, slot);
          close(done.group, slot);
        } else {
          EXPECT_EQ(slot, -1);
        }
      } else {
        int slot = schedule.finished(done.group);
        if (++ended[done.group] == sizes[done.group]) {
          EXPECT_EQ(slot, done.slot);
          close(done.group, slot);
        } else {
          EXPECT_EQ(slot, -1);
        }
      }
    }
    EXPECT_TRUE(schedule.over());
    EXPECT_TRUE(open_slots.empty());
    for (std::size_t g = 0; g < sizes.size(); ++g) {
      EXPECT_EQ(opened[g], 1) << "group " << g;
      EXPECT_EQ(closed[g], 1) << "group " << g;
      EXPECT_EQ(handed[g], sizes[g]);
    }
  }

  // Counts only groups whose start has ended. Reading handed may insert a zero there, which does
  // not disturb the walk over started.
  std::size_t known_items_left() {
    std::size_t left = 0;
    for (const auto& [group, is_started] : started) {
      if (is_started) left += sizes[group] - handed[group];
    }
    return left;
  }

  void open(std::size_t group, int slot) {
    ++opened[group];
    EXPECT_GE(slot, 0);
    EXPECT_LT(slot, workers);
    for (const auto& [other, other_slot] : open_slots) EXPECT_NE(other_slot, slot) << "slot shown twice";
    open_slots[group] = slot;
    EXPECT_LE(static_cast<int>(open_slots.size()), workers);
  }
  void close(std::size_t group, int slot) {
    ++closed[group];
    EXPECT_EQ(open_slots.at(group), slot);
    open_slots.erase(group);
  }

  std::vector<std::size_t> sizes;
  int workers;
  GroupSchedule schedule;
  std::mt19937 random;
  std::size_t next_start = 0, starting = 0;
  std::map<std::size_t, bool> started;
  std::map<std::size_t, std::size_t> handed, ended;
  std::map<std::size_t, int> opened, closed, open_slots;
};

TEST(GroupSchedule, NoIdleWorkerGroupsInOrderAndEachGroupOpensAndClosesOnce) {
  struct Case {
    const char* shape;
    std::vector<std::size_t> sizes;
    int workers;
  };
  std::vector<std::size_t> uneven(12, 30);
  uneven[0] = 330;  // one centre holds half the patients
  const Case cases[] = {
      {"uneven", uneven, 12},
      {"balanced", std::vector<std::size_t>(12, 30), 12},
      {"more workers than items", {1, 2, 0, 1}, 40},
      {"one worker", {3, 0, 5, 1}, 1},
      {"empty groups among full ones", {0, 7, 0, 0, 9, 0}, 3},
      {"no group", {}, 4},
  };
  for (const auto& c : cases) {
    // Six shapes with 20 seeds each give 120 runs; the seed sets the finishing order, so a failure
    // can be repeated from its trace.
    for (unsigned seed = 1; seed <= 20; ++seed) {
      SCOPED_TRACE(::testing::Message() << c.shape << ", seed " << seed);
      Simulation(c.sizes, c.workers, seed).run();
      // A fatal check leaves only run(), so the failure has to be looked up here to end the loops.
      if (::testing::Test::HasFailure()) return;
    }
  }
}

TEST(GroupSchedule, TheGroupReadyFirstIsDrainedBeforeTheNextStarts) {
  GroupSchedule schedule(3, 2);
  auto a = schedule.next();
  auto b = schedule.next();
  ASSERT_EQ(a.kind, Kind::StartGroup);
  ASSERT_EQ(b.kind, Kind::StartGroup);
  EXPECT_EQ(b.group, 1u);
  EXPECT_EQ(schedule.started(1, 2), -1);  // the second group is ready first
  auto first = schedule.next();
  EXPECT_EQ(first.kind, Kind::RunItem);
  EXPECT_EQ(first.group, 1u);
  EXPECT_TRUE(first.opens_group);
  EXPECT_EQ(first.slot, 0);
  EXPECT_EQ(schedule.started(0, 5), -1);
  auto second = schedule.next();
  EXPECT_EQ(second.group, 1u);  // before any item of the group that got ready later
  EXPECT_FALSE(second.opens_group);
  EXPECT_EQ(schedule.finished(1), -1);
  auto third = schedule.next();
  EXPECT_EQ(third.group, 0u);
  EXPECT_TRUE(third.opens_group);
  // Slot 0 is still held by group 1, whose second item runs, so the group opened next gets 1.
  EXPECT_EQ(third.slot, 1);
  EXPECT_EQ(schedule.finished(1), 0);  // the second group closes and frees its slot
  EXPECT_EQ(schedule.next().group, 0u);
  // 4 items handed out less 2 ended leaves 2; group 2 is not started while group 0 has items to
  // give.
  EXPECT_EQ(schedule.running_items(), 2u);
}

TEST(GroupSchedule, CancelHandsOutNothingMoreAndEndsWhenTheRunningWorkHas) {
  GroupSchedule schedule(2, 2);
  schedule.next();  // start of group 0
  schedule.started(0, 4);
  schedule.next();  // item 0
  schedule.cancel();
  EXPECT_EQ(schedule.next().kind, Kind::Finished);
  // Item 0 still runs. Once it ends the schedule is over, though 3 items of group 0 were not
  // handed out and group 1 was not started.
  EXPECT_FALSE(schedule.over());
  schedule.finished(0);
  EXPECT_TRUE(schedule.over());
}

}  // namespace
}  // namespace ov
