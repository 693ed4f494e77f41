// A fixed-size thread pool, and a way to gather results in the order tasks
// complete.
//
// shutdown(cancel_pending=true) drops the queued tasks (their futures report
// std::future_error broken_promise) and lets the running ones finish; the
// destructor waits for running tasks and joins the threads. A gatherer's wait
// ends early on a stop request (interruption.h).
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "platform/concurrency/interruption.h"

namespace ov {

class ThreadPool {
 public:
  explicit ThreadPool(int threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Queues `fn`; the future carries its result or its exception. After
  // shutdown, the returned future is already broken.
  template <class F>
  auto submit(F&& fn) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
    auto future = task->get_future();
    enqueue([task] { (*task)(); });
    return future;
  }

  // Stops taking tasks. With cancel_pending, queued tasks are dropped.
  // With wait, blocks until the running tasks are done.
  void shutdown(bool wait, bool cancel_pending);

  int size() const { return static_cast<int>(workers_.size()); }

 private:
  void enqueue(std::function<void()> job);
  void run();

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

// Gathers the results of tasks in completion order.
template <class T>
class CompletionQueue {
 public:
  explicit CompletionQueue(ThreadPool& pool) : pool_(pool), state_(std::make_shared<State>()) {}

  void submit(std::function<T()> fn) {
    ++outstanding_;
    auto state = state_;
    auto future = pool_.submit([state, fn = std::move(fn)]() -> void {
      std::unique_ptr<Result> r = std::make_unique<Result>();
      try {
        r->value = fn();
      } catch (...) {
        r->error = std::current_exception();
      }
      std::lock_guard g(state->lock);
      state->done.push_back(std::move(r));
      state->ready.notify_one();
    });
    // A task dropped by a cancelling shutdown never reports; watch for it.
    futures_.push_back(std::move(future));
  }

  std::size_t outstanding() const { return outstanding_; }

  // Waits for the next completed task and returns its result, or rethrows
  // its exception. Raises Interrupted when `stop` is requested first.
  T next(std::stop_token stop = {}) {
    std::unique_ptr<Result> r;
    {
      std::unique_lock g(state_->lock);
      if (!state_->ready.wait(g, stop, [&] { return !state_->done.empty(); })) throw Interrupted{};
      r = std::move(state_->done.front());
      state_->done.pop_front();
    }
    --outstanding_;
    if (r->error) std::rethrow_exception(r->error);
    return std::move(r->value);
  }

 private:
  struct Result {
    T value{};
    std::exception_ptr error;
  };
  struct State {
    std::mutex lock;
    std::condition_variable_any ready;
    std::deque<std::unique_ptr<Result>> done;
  };
  ThreadPool& pool_;
  std::shared_ptr<State> state_;
  std::vector<std::future<void>> futures_;
  std::size_t outstanding_ = 0;
};

}  // namespace ov
