#include "dashboard/service/retry_policy.h"

#include <mutex>

#include <fmt/format.h>

#include "dashboard/service/failing_calls.h"
#include "dashboard/service/login.h"
#include "dashboard/service/outage_questions.h"
#include "dashboard/service/service_environment.h"
#include "platform/concurrency/interruption.h"
#include "platform/console/bar_board.h"
#include "platform/http/http_failures.h"
#include "platform/log/log.h"
#include "platform/run_context.h"
#include "dashboard/service/http_clients.h"
#include "dashboard/service/patient_context.h"

namespace ov {
namespace {

enum class OperatorChoice { Retry, Ignore, Stop };

RetryStoppedError stopped_error(const std::string& func_name) {
  return RetryStoppedError(fmt::format("Persistent error in {} (stopped by user)", func_name));
}

// The operator's choice to stop ends the run, not just the call: whatever
// the stop makes other calls raise is then taken for the consequence it is.
void stop_the_run(const std::string& func_name, const RetryContext& context) {
  context.run->stop_because(std::make_exception_ptr(stopped_error(func_name)));
}

// Shows the persistent failure and asks what to do, one question at a time.
// The answer goes to every call that joined the ticket's question.
std::optional<std::string> ask_operator(OutageQuestions::Ticket& ticket, const std::string& func_name,
                                        int batch_count, int total_attempts, const std::string& last_failure,
                                        const RetryContext& context) {
  std::lock_guard interaction(context.environment->user_interaction_lock());
  // Calls that waited for their turn while the operator interrupted the
  // run have nothing left to ask.
  throw_if_interrupted(context.run->stop());
  auto& console = context.run->console();
  // The bars leave the screen for the whole question, its lines included.
  console::BoardSuspension bars_off(console.bar_board());
  console.print("");
  console.print(fmt::format("Persistent error in {} after {} batches ({} attempts).", func_name, batch_count,
                            total_attempts),
                console::Style::Critical);
  console.print(fmt::format("Exception: {}", last_failure), console::Style::Red);
  auto answer = console.ask_choice(fmt::format("What would you like to do for {}?", func_name),
                                   {RETRY_CHOICE_RETRY, RETRY_CHOICE_IGNORE, RETRY_CHOICE_STOP});
  int calls = ticket.settle(answer);
  // Ctrl-C at the question is the run's interrupt, not the operator's
  // choice to stop this call; any other lack of an answer is that choice.
  if (!answer) throw_if_interrupted(context.run->stop());
  // Still holding the lock: the run stops before another question is asked.
  if (!answer || (*answer != RETRY_CHOICE_RETRY && *answer != RETRY_CHOICE_IGNORE)) stop_the_run(func_name, context);
  if (answer)
    console.print(fmt::format("The answer applies to {} waiting call{} of {}.", calls, calls == 1 ? "" : "s",
                              func_name));
  return answer;
}

// The operator's choice for this call: the answer of the question it opens,
// or of the one already open for the same operation.
OperatorChoice question_operator(const std::string& func_name, int batch_count, int total_attempts,
                                 const std::string& last_failure, const RetryContext& context) {
  OutageQuestions::Ticket ticket(context.environment->outage_questions(), func_name);
  std::optional<std::string> answer;
  if (ticket.opened()) {
    answer = ask_operator(ticket, func_name, batch_count, total_attempts, last_failure, context);
  } else {
    answer = ticket.wait_for_answer(context.run->stop());
    // A question that ended without an answer stopped the run, as a Ctrl-C
    // does: the run leaves with its own cause.
    if (!answer) throw_if_interrupted(context.run->stop());
  }
  if (answer && *answer == RETRY_CHOICE_RETRY) {
    log::info(fmt::format("User chose to retry {}. Restarting batch sequence.", func_name));
    return OperatorChoice::Retry;
  }
  if (answer && *answer == RETRY_CHOICE_IGNORE) {
    PatientContext patient = patient_context_or_unknown();
    log::warning(fmt::format("[IGNORE] User opted to skip {} for Patient {} ({}). Error: {}", func_name,
                             text_form(patient.id), text_form(patient.pseudo), last_failure));
    return OperatorChoice::Ignore;
  }
  log::critical(fmt::format("User chose to stop script after persistent error in {}.", func_name));
  return OperatorChoice::Stop;
}

// The pause before the next attempt, shown meanwhile among the failing calls:
// the policy's pause, spread at random, or longer when the server asked.
void wait_before_next_attempt(const std::string& func_name, double base_seconds, std::optional<double> retry_after,
                              const RetryContext& context) {
  const double seconds = context.environment->pause_before_next_attempt(base_seconds, retry_after);
  std::optional<FailingCalls::Wait> shown;
  if (context.failing_calls) shown.emplace(*context.failing_calls, func_name, seconds);
  context.run->pause(seconds);
}

}  // namespace

bool run_with_retry(const std::string& func_name, const std::function<void()>& attempt,
                    const RetryContext& context) {
  if (!context.run || !context.environment) throw std::logic_error("service call without its run or environment");
  const std::stop_token& stop = context.run->stop();
  int total_attempts = 0;
  int batch_count = 1;
  std::string last_failure;
  std::optional<double> last_retry_after;  // the server's pace, when its last refusal gave one
  while (true) {
    for (int in_batch = 1; in_batch <= ERROR_MAX_RETRY; ++in_batch) {
      throw_if_interrupted(stop);
      ++total_attempts;
      bool unauthorised = false;
      last_retry_after.reset();
      try {
        attempt();
        return true;
      } catch (const http::TransportFailure& e) {
        last_failure = e.what();
      } catch (const http::StatusFailure& e) {
        last_failure = e.what();
        unauthorised = e.status() == 401;
        last_retry_after = e.retry_after();
      }
      // An exchange abandoned by the interrupt is no failure of the service.
      throw_if_interrupted(stop);
      log::warning(fmt::format("Error in {} (Attempt {}): {}", func_name, total_attempts, last_failure));
      context.environment->http_clients().clear_http_client();
      if (unauthorised) {
        log::info(fmt::format("Token expired for {}. Refreshing token.", func_name));
        new_token(*context.run, *context.environment);  // its failure ends the call
      }
      if (in_batch < ERROR_MAX_RETRY) wait_before_next_attempt(func_name, WAIT_BEFORE_RETRY, last_retry_after, context);
    }
    if (batch_count < MAX_BATCHS_OF_RETRIES) {
      log::warning(fmt::format("Batch {}/{} failed for {}. Waiting {}s before automatic retry batch.", batch_count,
                               MAX_BATCHS_OF_RETRIES, func_name, WAIT_BEFORE_NEW_BATCH_OF_RETRIES));
      ++batch_count;
      wait_before_next_attempt(func_name, WAIT_BEFORE_NEW_BATCH_OF_RETRIES, last_retry_after, context);
      continue;
    }
    switch (question_operator(func_name, batch_count, total_attempts, last_failure, context)) {
      case OperatorChoice::Retry:
        batch_count = 1;
        break;
      case OperatorChoice::Ignore:
        return false;
      case OperatorChoice::Stop:
        stop_the_run(func_name, context);
        throw stopped_error(func_name);
    }
  }
}

}  // namespace ov
