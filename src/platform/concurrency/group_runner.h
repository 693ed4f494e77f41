// Runs items of ordered groups on a fixed number of worker threads, as
// GroupSchedule decides: at most `workers` pieces of work run at once, and no
// worker waits while known items remain.
//
// The first failure of a start or an item ends the handing out: wait()
// rethrows it, the work already running goes on to its end, and the
// destructor waits for it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "platform/concurrency/group_schedule.h"

namespace ov {

struct GroupWork {
  // On a worker: starts `group` and gives its number of items.
  std::function<std::size_t(std::size_t group)> start;
  // On a worker: runs item `item` of `group`.
  std::function<void(std::size_t group, std::size_t item)> run;
  // Under the runner's lock, so that a slot is never shown by two groups at
  // once: the group's first item is about to run / its last item has ended
  // (an empty group opens and closes as soon as it is started). Both are
  // optional and must be quick.
  std::function<void(std::size_t group, int slot)> opened;
  std::function<void(std::size_t group, int slot)> closed;
};

class GroupRunner {
 public:
  GroupRunner(int workers, std::size_t groups, GroupWork work);
  // Cancels, then waits for the running work.
  ~GroupRunner();
  GroupRunner(const GroupRunner&) = delete;
  GroupRunner& operator=(const GroupRunner&) = delete;

  // Waits until every group has closed. Rethrows the first failure; raises
  // Interrupted when `stop` is requested first.
  void wait(std::stop_token stop = {});

  // Hands out nothing more; what runs goes on to its end.
  void cancel();

 private:
  void work_loop();
  void start_group(std::unique_lock<std::mutex>& lock, std::size_t group);
  void run_item(std::unique_lock<std::mutex>& lock, const GroupSchedule::Task& task);
  void fail(std::exception_ptr error);

  GroupWork work_;
  std::mutex lock_;
  std::condition_variable_any changed_;
  GroupSchedule schedule_;
  std::exception_ptr failure_;
  std::vector<std::thread> threads_;
};

}  // namespace ov
