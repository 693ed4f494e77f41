#include "utils/thread_position.h"

#include <algorithm>

namespace ov {

std::vector<std::thread::id> threads_list;
std::mutex _threads_list_lock;

int get_thread_position() {
  const auto me = std::this_thread::get_id();
  std::lock_guard g(_threads_list_lock);
  // A linear search is right here: only organization workers (at most
  // MAX_THREADS) ever ask.
  auto it = std::find(threads_list.begin(), threads_list.end(), me);
  if (it != threads_list.end()) return static_cast<int>(it - threads_list.begin());
  threads_list.push_back(me);
  return static_cast<int>(threads_list.size() - 1);
}

}  // namespace ov
