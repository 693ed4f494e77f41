// What the service layer keeps of its own for the run that uses it: the
// deployment settings (service addresses, application and protocol ids, the
// default login, the bundle of trusted authorities); whether an unattended
// login is tried again; the draws that spread the pauses between attempts;
// the lock that lets one thread at a time question the operator, and the
// questions that the calls of one failing operation share; the token pair
// that every request carries; the credentials it was obtained with (memory
// only); the lock that lets one thread at a time renew that pair; and the
// table of per-thread HTTP clients (tests give the factory of a fake one).
// The console, the stop and the pauses are the run's (RunContext).
//
// The program makes one per run and hands it to every service call through
// RetryContext; tests make their own.
#pragma once

#include <mutex>
#include <optional>

#include "constants/settings.h"
#include "dashboard/service/outage_questions.h"
#include "dashboard/service/login_credentials.h"
#include "dashboard/service/retry_pause.h"
#include "dashboard/service/tokens.h"
#include "dashboard/service/http_clients.h"

namespace ov {

// Whether a login that fails on a passing fault is tried again without
// asking: an operator at the keyboard decides for himself, an unattended
// run would otherwise stop at one gateway hiccup.
enum class LoginRetry { Never, OnPassingFault };

class ServiceEnvironment {
 public:
  // Without `make_client`, clients speak libcurl and trust the authorities
  // of `settings`; without `random`, the pauses are spread by a generator
  // seeded from the system.
  explicit ServiceEnvironment(Settings settings, HttpClientFactory make_client = nullptr,
                              LoginRetry login_retry = LoginRetry::Never, RandomSource random = nullptr);
  ServiceEnvironment(const ServiceEnvironment&) = delete;
  ServiceEnvironment& operator=(const ServiceEnvironment&) = delete;

  const Settings& settings() const { return settings_; }
  LoginRetry login_retry() const { return login_retry_; }

  // The pause before the next attempt of a failed call or refresh whose
  // policy pause is `base_seconds` (retry_pause.h); each one takes a draw.
  double pause_before_next_attempt(double base_seconds, std::optional<double> retry_after);

  std::mutex& user_interaction_lock() { return user_interaction_; }
  // The retry policy's questions, one per failing operation at a time.
  OutageQuestions& outage_questions() { return outage_questions_; }
  std::mutex& token_refresh_lock() { return token_refresh_; }

  // Read by every request, replaced by login and the refresh.
  TokenStore& tokens() { return tokens_; }

  // Kept by login for a new login when the services forget the session.
  LoginCredentials& login_credentials() { return login_credentials_; }

  // The calling thread's client for every request to the services.
  HttpClients& http_clients() { return http_clients_; }

 private:
  const Settings settings_;
  const LoginRetry login_retry_;
  RandomSource random_;
  std::mutex user_interaction_;
  OutageQuestions outage_questions_;
  std::mutex token_refresh_;
  TokenStore tokens_;
  LoginCredentials login_credentials_;
  HttpClients http_clients_;
};

}  // namespace ov
