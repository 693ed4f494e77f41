// The retry policy that every service operation runs inside.
//
// Transport and status failures are retried in batches of ERROR_MAX_RETRY
// attempts, a pause of WAIT_BEFORE_RETRY between attempts and of
// WAIT_BEFORE_NEW_BATCH_OF_RETRIES between batches; a refusal with status
// 401 first renews the token pair. After MAX_BATCHS_OF_RETRIES batches the
// operator is asked (one thread at a time) whether to retry, skip the call or
// stop. Every other error of the operation (unreadable response) passes
// through at once, as does a failed token refresh.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace ov {

// The operator chose to stop (or gave no answer); the message is
// "Persistent error in {func_name} (stopped by user)".
struct RetryStoppedError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The answers offered to the operator, in the order shown.
inline constexpr const char* RETRY_CHOICE_RETRY = "Retry (try another batch of retries)";
inline constexpr const char* RETRY_CHOICE_IGNORE = "Ignore (return None and continue)";
inline constexpr const char* RETRY_CHOICE_STOP = "Stop script (critical error)";

// Runs `attempt` under the policy. Returns true when an attempt completed,
// false when the operator chose to skip the call; raises on stop, on a failed
// refresh and on any error the policy does not handle.
bool run_with_retry(const std::string& func_name, const std::function<void()>& attempt);

// Wraps `operation` (any result type) under the policy and the name
// `func_name` that its messages show. The wrapped operation takes the same
// arguments and returns std::optional of the result: empty when the operator
// chose to skip the call.
template <class Operation>
auto api_call_with_retry(std::string func_name, Operation operation) {
  return [func_name = std::move(func_name), operation = std::move(operation)](const auto&... args) {
    using Result = std::invoke_result_t<const Operation&, decltype(args)...>;
    std::optional<Result> result;
    run_with_retry(func_name, [&] { result.emplace(std::invoke(operation, args...)); });
    return result;
  };
}

}  // namespace ov
