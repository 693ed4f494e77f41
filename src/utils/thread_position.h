// Progress-bar slots for worker threads: each thread that asks gets the next
// free slot the first time and the same slot ever after, so an organization
// worker keeps its bar row for the life of the process.
#pragma once

#include <mutex>
#include <thread>
#include <vector>

namespace ov {

// Process-wide: the index of a thread identity is that thread's slot.
// Touched only under _threads_list_lock.
extern std::vector<std::thread::id> threads_list;
extern std::mutex _threads_list_lock;

// The calling thread's slot, from 0.
int get_thread_position();

}  // namespace ov
