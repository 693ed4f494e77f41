#include "utils/thread_position.h"

#include <barrier>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>


namespace ov {
namespace {

std::size_t slots_taken() {
  std::lock_guard g(_threads_list_lock);
  return threads_list.size();
}

TEST(ThreadPositionConcurrency, SameThreadKeepsItsSlot) {
  int first = get_thread_position();
  EXPECT_EQ(get_thread_position(), first);
  int from_other = -1;
  std::thread([&] { from_other = get_thread_position(); }).join();
  EXPECT_NE(from_other, first);
}

TEST(ThreadPositionConcurrency, TwelveWorkersTakeTwelveNewSlotsAndKeepThem) {
  const std::size_t before = slots_taken();
  constexpr int workers = 12;
  // Each worker asks once, waits until all have asked (as the first twelve
  // organizations of a run start together), then asks again for its next
  // organization.
  std::barrier all_asked(workers);
  std::vector<int> first(workers, -1), second(workers, -1);
  std::vector<std::thread> threads;
  for (int i = 0; i < workers; ++i) {
    threads.emplace_back([&, i] {
      first[i] = get_thread_position();
      all_asked.arrive_and_wait();
      second[i] = get_thread_position();
    });
  }
  for (auto& t : threads) t.join();
  std::set<int> slots(first.begin(), first.end());
  ASSERT_EQ(slots.size(), static_cast<std::size_t>(workers));
  // A thread that ended earlier may pass its identity (and so its slot) on
  // to a new one; otherwise new threads take the next slots in turn.
  EXPECT_LT(*slots.rbegin(), static_cast<int>(before) + workers);
  EXPECT_EQ(second, first);
  EXPECT_LE(slots_taken(), before + workers);
  EXPECT_GE(slots_taken(), static_cast<std::size_t>(workers));
}

}  // namespace
}  // namespace ov
