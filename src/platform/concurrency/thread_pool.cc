#include "platform/concurrency/thread_pool.h"

namespace ov {

ThreadPool::ThreadPool(int threads) {
  workers_.reserve(static_cast<std::size_t>(threads));
  for (int i = 0; i < threads; ++i) workers_.emplace_back([this] { run(); });
}

ThreadPool::~ThreadPool() { shutdown(true, false); }

void ThreadPool::enqueue(std::function<void()> job) {
  {
    std::lock_guard g(lock_);
    if (stopping_) return;  // dropping the job breaks its promise
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void ThreadPool::run() {
  while (true) {
    std::function<void()> job;
    {
      std::unique_lock g(lock_);
      wake_.wait(g, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    job();
  }
}

void ThreadPool::shutdown(bool wait, bool cancel_pending) {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard g(lock_);
    stopping_ = true;
    if (cancel_pending) dropped.swap(queue_);
  }
  wake_.notify_all();
  dropped.clear();  // outside the lock: destroying tasks breaks their promises
  if (!wait) return;
  for (auto& w : workers_)
    if (w.joinable()) w.join();
}

}  // namespace ov
