// The retry policy that every service operation runs inside.
//
// Transport and status failures are retried in batches of ERROR_MAX_RETRY
// attempts, a pause of WAIT_BEFORE_RETRY between attempts and of
// WAIT_BEFORE_NEW_BATCH_OF_RETRIES between batches; a refusal with status
// 401 first renews the token pair. After MAX_BATCHS_OF_RETRIES batches the
// operator is asked (one thread at a time) whether to retry, skip the call or
// stop; the calls of the same operation that wait for the question, or reach
// it while it is asked, all take that one answer. Stop ends the whole run:
// the run is stopped with the error (RunContext::stop_because), so that
// every other call, pause and pool ends as for an interrupt. Every other
// error of the operation (unreadable response) passes through at once, as
// does a failed token refresh.
//
// The run's stop (the operator's interrupt) ends the policy: no further
// attempt, no pause, no question; the call raises Interrupted.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/error.h"

namespace ov {

// Attempts in a batch, batches before the operator is asked, and the pauses
// (seconds) between attempts and between batches. The token refresh makes
// ERROR_MAX_RETRY attempts too, WAIT_BEFORE_RETRY apart.
inline constexpr int ERROR_MAX_RETRY = 10;
inline constexpr double WAIT_BEFORE_RETRY = 1;
inline constexpr double WAIT_BEFORE_NEW_BATCH_OF_RETRIES = 20;
inline constexpr int MAX_BATCHS_OF_RETRIES = 3;

// The operator chose to stop (or gave no answer); the message is
// "Persistent error in {func_name} (stopped by user)".
struct RetryStoppedError : Error {
  explicit RetryStoppedError(const std::string& message) : Error(ErrorKind::Cancelled, message) {}
};

// The answers offered to the operator, in the order shown.
inline constexpr const char* RETRY_CHOICE_RETRY = "Retry (try another batch of retries)";
inline constexpr const char* RETRY_CHOICE_IGNORE = "Ignore (return None and continue)";
inline constexpr const char* RETRY_CHOICE_STOP = "Stop script (critical error)";

class FailingCalls;
class RunContext;
class ServiceEnvironment;

// What a run hands to each of its calls, which every call needs: the run
// itself (its console, its pauses, and its stop, which the operator's choice
// to stop requests), the run's service environment (tokens, clients, the
// operator's and the refresh's locks), and where calls waiting between
// failed attempts show (nullptr: nowhere).
struct RetryContext {
  RunContext* run = nullptr;
  ServiceEnvironment* environment = nullptr;
  FailingCalls* failing_calls = nullptr;
};

// Runs `attempt` under the policy. Returns true when an attempt completed,
// false when the operator chose to skip the call; raises on stop, on a failed
// refresh, on any error the policy does not handle, and Interrupted.
bool run_with_retry(const std::string& func_name, const std::function<void()>& attempt, const RetryContext& context);

// An operation under the policy and the name `func_name` that its messages
// show. Called with the operation's arguments, it returns std::optional of
// the result: empty when the operator chose to skip the call.
template <class Operation>
struct RetriedOperation {
  std::string func_name;
  Operation operation;

  // Called within a run's context.
  template <class... Args>
  auto with(const RetryContext& context, const Args&... args) const {
    using Result = std::invoke_result_t<const Operation&, const Args&...>;
    std::optional<Result> result;
    run_with_retry(func_name, [&] { result.emplace(std::invoke(operation, args...)); }, context);
    return result;
  }
};

template <class Operation>
RetriedOperation<Operation> api_call_with_retry(std::string func_name, Operation operation) {
  return {std::move(func_name), std::move(operation)};
}

}  // namespace ov
