/*
 * Keeps the counters from which the next task follows. next() hands out an item of the front ready
 * group, or else starts another group. started() and finished() report the end of that work and
 * must be called once per start or item, also after a cancel, or over() never turns true. A group
 * with items stays in the ready queue from started() until its last item is handed out.
 */
#include "platform/concurrency/group_schedule.h"

#include <algorithm>
#include <stdexcept>

namespace ov {

GroupSchedule::GroupSchedule(std::size_t groups, int workers)
    : groups_(groups), slot_used_(static_cast<std::size_t>(std::max(workers, 1)), false) {}

GroupSchedule::Task GroupSchedule::next() {
  Task task;
  if (cancelled_) return task;
  if (!ready_.empty()) {
    const std::size_t index = ready_.front();
    Group& group = groups_[index];
    task.kind = Task::Kind::RunItem;
    task.group = index;
    task.item = group.handed_out++;
    if (task.item == 0) {
      group.slot = take_slot();
      task.opens_group = true;
    }
    task.slot = group.slot;
    // With 2 items, the second call raises handed_out to 2 and drops the group from the queue, so
    // a group at the front has an item to give.
    if (group.handed_out == group.items) ready_.pop_front();
    ++running_;
    return task;
  }
  if (next_to_start_ < groups_.size()) {
    task.kind = Task::Kind::StartGroup;
    task.group = next_to_start_++;
    ++starting_;
    return task;
  }
  // Running items cannot bring new work, only pending starts can; with none pending the worker is
  // done.
  if (starting_ > 0) task.kind = Task::Kind::Wait;
  return task;
}

int GroupSchedule::started(std::size_t index, std::size_t items) {
  --starting_;
  Group& group = groups_[index];
  group.items = items;
  if (items == 0) {
    int slot = take_slot();
    free_slot(slot);
    ++closed_;
    return slot;
  }
  ready_.push_back(index);
  return -1;
}

int GroupSchedule::finished(std::size_t index) {
  --running_;
  Group& group = groups_[index];
  if (++group.ended < group.items) return -1;
  free_slot(group.slot);
  ++closed_;
  return group.slot;
}

void GroupSchedule::cancel() { cancelled_ = true; }

bool GroupSchedule::over() const {
  // Cancelled groups may never close, so the end is told by the running work instead.
  if (cancelled_) return running_ == 0 && starting_ == 0;
  return closed_ == groups_.size();
}

int GroupSchedule::take_slot() {
  auto free = std::find(slot_used_.begin(), slot_used_.end(), false);
  // Cannot happen (see the header): an open group always has a running item
  // but for one, and a worker that opens a group runs none.
  if (free == slot_used_.end()) throw std::logic_error("more open groups than workers");
  *free = true;
  return static_cast<int>(free - slot_used_.begin());
}

void GroupSchedule::free_slot(int slot) { slot_used_[static_cast<std::size_t>(slot)] = false; }

}  // namespace ov
