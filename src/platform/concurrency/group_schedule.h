// Which work a free worker does next, when the work is items that come in
// ordered groups and a group's items are known only once the group has been
// started (an organization's patients, known once its list is fetched).
//
// Groups are started in their order. A free worker takes the next item of the
// group that became ready first and still has items to hand out, and starts
// the next group only when no ready group has any: so no worker waits while
// known items remain, and the groups end roughly in the order they started.
//
// A group is open from the start of its first item to the end of its last,
// and holds a slot (0 to workers - 1) meanwhile, for its progress-bar row.
// Handing out from the earliest ready group keeps at most one open group
// without a running item, and only while every worker is busy elsewhere, so
// there are never more open groups than workers.
//
// Plain state, no threads and no lock: GroupRunner drives it under its lock,
// tests drive it step by step.
#pragma once

#include <cstddef>
#include <deque>
#include <vector>

namespace ov {

class GroupSchedule {
 public:
  GroupSchedule(std::size_t groups, int workers);

  struct Task {
    enum class Kind {
      StartGroup,  // start `group`, then report started()
      RunItem,     // run `item` of `group`, then report finished()
      Wait,        // nothing to hand out yet: groups being started may bring items
      Finished,    // nothing more for this worker
    };
    Kind kind = Kind::Finished;
    std::size_t group = 0;
    std::size_t item = 0;
    bool opens_group = false;  // RunItem: the group's first item; the group opens on `slot`
    int slot = -1;             // RunItem: the group's slot
  };

  // The next task of a free worker.
  Task next();

  // The start of `group` is done and gave `items` items. An empty group opens
  // and closes at once: the result is then its slot, otherwise -1.
  int started(std::size_t group, std::size_t items);

  // An item of `group` has ended. When it was the group's last, the group
  // closes: the result is its slot, now free again; otherwise -1.
  int finished(std::size_t group);

  // Hands out nothing more; Finished from now on.
  void cancel();

  // Every group started and closed (or cancelled, with nothing running).
  bool over() const;

  std::size_t running_items() const { return running_; }

 private:
  struct Group {
    std::size_t items = 0;
    std::size_t handed_out = 0;
    std::size_t ended = 0;
    int slot = -1;
  };

  int take_slot();
  void free_slot(int slot);

  std::vector<Group> groups_;
  std::vector<bool> slot_used_;
  std::deque<std::size_t> ready_;  // started groups with items left to hand out, in the order they became ready
  std::size_t next_to_start_ = 0;
  std::size_t starting_ = 0;
  std::size_t running_ = 0;
  std::size_t closed_ = 0;
  bool cancelled_ = false;
};

}  // namespace ov
