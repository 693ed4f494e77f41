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

#include "platform/error.h"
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

// Raised by CompletionQueue::next for a task that was dropped before it ran
// (a cancelling shutdown, or a submit after shutdown).
struct TaskNotRun : Error {
  TaskNotRun() : Error(ErrorKind::Cancelled, "A queued task was cancelled before it ran") {}
};

// Gathers the results of tasks in completion order. Every submitted task
// reports exactly once, whatever happens to it: its value, its exception
// (of any type), or TaskNotRun when it was dropped unrun, so that next()
// never waits for a task that can no longer report.
template <class T>
class CompletionQueue {
 public:
  explicit CompletionQueue(ThreadPool& pool) : pool_(pool), state_(std::make_shared<State>()) {}

  void submit(std::function<T()> fn) {
    ++outstanding_;
    // The reporter lives in the queued job; destroying the job unrun (or
    // after a failed report) still reports, from the reporter's destructor.
    auto reporter = std::make_shared<Reporter>(state_);
    pool_.submit([reporter, fn = std::move(fn)]() -> void {
      Result r;
      try {
        r.value = fn();
      } catch (...) {
        r.error = std::current_exception();
      }
      reporter->report(std::move(r));
    });
  }

  std::size_t outstanding() const { return outstanding_; }

  // Waits for the next completed task and returns its result, or rethrows
  // its exception. Raises Interrupted when `stop` is requested first.
  T next(std::stop_token stop = {}) {
    Result r;
    {
      std::unique_lock g(state_->lock);
      if (!state_->ready.wait(g, stop, [&] { return !state_->done.empty(); })) throw Interrupted{};
      r = std::move(state_->done.front());
      state_->done.pop_front();
    }
    --outstanding_;
    if (r.error) std::rethrow_exception(r.error);
    return std::move(r.value);
  }

 private:
  struct Result {
    T value{};
    std::exception_ptr error;
  };
  struct State {
    std::mutex lock;
    std::condition_variable_any ready;
    std::deque<Result> done;
  };
  class Reporter {
   public:
    explicit Reporter(std::shared_ptr<State> state) : state_(std::move(state)) {}
    ~Reporter() {
      if (reported_) return;
      Result r;
      r.error = std::make_exception_ptr(TaskNotRun());
      post(std::move(r));
    }
    Reporter(const Reporter&) = delete;
    Reporter& operator=(const Reporter&) = delete;
    void report(Result r) { post(std::move(r)); }

   private:
    void post(Result r) noexcept {
      try {
        std::lock_guard g(state_->lock);
        state_->done.push_back(std::move(r));
        reported_ = true;
      } catch (...) {
        return;  // out of memory: the destructor tries again
      }
      state_->ready.notify_one();
    }
    std::shared_ptr<State> state_;
    bool reported_ = false;
  };
  ThreadPool& pool_;
  std::shared_ptr<State> state_;
  std::size_t outstanding_ = 0;
};

}  // namespace ov
