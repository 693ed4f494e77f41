/*
 * Each worker asks the schedule for a task under the one mutex, lets go of it for the start or
 * item itself, then takes it back to report the end and wake the others. The first exception is
 * stored and cancels the schedule; wait() throws it again on the caller's thread. Only the
 * destructor joins the threads, so wait() can return on a failure while items still run.
 */
#include "platform/concurrency/group_runner.h"

#include "platform/concurrency/interruption.h"

namespace ov {

GroupRunner::GroupRunner(int workers, std::size_t groups, GroupWork work)
    : work_(std::move(work)), schedule_(groups, workers) {
  threads_.reserve(static_cast<std::size_t>(workers));
  for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { work_loop(); });
}

GroupRunner::~GroupRunner() {
  cancel();
  for (auto& thread : threads_) thread.join();
}

void GroupRunner::wait(std::stop_token stop) {
  std::unique_lock g(lock_);
  // The result is false only when a stop was requested with neither a failure nor an end reached,
  // so both of those win over Interrupted.
  if (!changed_.wait(g, stop, [&] { return failure_ || schedule_.over(); })) throw Interrupted{};
  if (failure_) std::rethrow_exception(failure_);
}

void GroupRunner::cancel() {
  {
    std::lock_guard g(lock_);
    schedule_.cancel();
  }
  // Workers and waiters share this condition; waking just one could pick the wrong kind and leave
  // the others asleep.
  changed_.notify_all();
}

void GroupRunner::work_loop() {
  std::unique_lock g(lock_);
  for (;;) {
    GroupSchedule::Task task = schedule_.next();
    switch (task.kind) {
      case GroupSchedule::Task::Kind::Finished: return;
      case GroupSchedule::Task::Kind::Wait: changed_.wait(g); break;
      case GroupSchedule::Task::Kind::StartGroup: start_group(g, task.group); break;
      case GroupSchedule::Task::Kind::RunItem: run_item(g, task); break;
    }
  }
}

// Called and left with the lock held; the work itself runs without it.
void GroupRunner::start_group(std::unique_lock<std::mutex>& lock, std::size_t group) {
  std::size_t items = 0;
  std::exception_ptr error;
  lock.unlock();
  try {
    items = work_.start(group);
  } catch (...) {
    error = std::current_exception();
  }
  lock.lock();
  // A failed start is still reported to the schedule below: its count must drop, or the cancelled
  // schedule would never be over.
  if (error) {
    fail(error);
    items = 0;  // the group is over, with nothing to hand out
  }
  const int empty_group_slot = schedule_.started(group, items);
  // started() has already freed the slot, but the lock is held throughout, so no other group can
  // show it in between.
  if (empty_group_slot >= 0 && !error) {
    try {
      if (work_.opened) work_.opened(group, empty_group_slot);
      if (work_.closed) work_.closed(group, empty_group_slot);
    } catch (...) {
      fail(std::current_exception());
    }
  }
  changed_.notify_all();
}

void GroupRunner::run_item(std::unique_lock<std::mutex>& lock, const GroupSchedule::Task& task) {
  std::exception_ptr error;
  try {
    if (task.opens_group && work_.opened) work_.opened(task.group, task.slot);
    lock.unlock();
    try {
      work_.run(task.group, task.item);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
  } catch (...) {
    error = std::current_exception();  // from opened(), still under the lock
  }
  if (error) fail(error);
  const int closed_slot = schedule_.finished(task.group);
  if (closed_slot >= 0 && work_.closed) {
    try {
      work_.closed(task.group, closed_slot);
    } catch (...) {
      fail(std::current_exception());
    }
  }
  changed_.notify_all();
}

void GroupRunner::fail(std::exception_ptr error) {
  if (!failure_) failure_ = std::move(error);
  // Not GroupRunner::cancel(), which would lock the mutex the caller already holds; the callers
  // notify afterwards.
  schedule_.cancel();
}

}  // namespace ov
