// Logging into the study's services and renewing the token pair.
//
// login() asks the operator for credentials, has the identity service check
// them and exchanges its token at the clinical-research service for the
// access and refresh tokens (tokens.h). new_token() replaces the pair after a
// request was refused as unauthorised; the retry policy calls it.
//
// Neither ever writes a password or a token to the log or the screen.
#pragma once

#include <array>
#include <string_view>

#include "platform/error.h"
#include "dashboard/service/service_environment.h"
#include "platform/run_context.h"

namespace ov {

// Endpoint paths: the login at the identity service, the token exchange and
// the refresh at the clinical-research service.
inline constexpr const char* API_AUTH_LOGIN_ENDPOINT = "/api/auth/kelvora-pro/login";
inline constexpr const char* API_AUTH_CONFIG_TOKEN_ENDPOINT = "/api/auth/config-token";
inline constexpr const char* API_AUTH_REFRESH_TOKEN_ENDPOINT = "/api/auth/refreshToken";

// Time-out of the login and token refresh requests, in seconds.
inline constexpr double LOGIN_TIMEOUT = 20;

// Unattended, a login that fails on a passing fault (no connection, a
// gateway's 502, 503 or 504) is tried again after each of these pauses, in
// seconds.
inline constexpr std::array<double, 4> UNATTENDED_LOGIN_RETRY_PAUSES = {1, 2, 4, 8};

enum class LoginResult { Success, Error, Exit };

// "Success", "Error" or "Exit".
std::string_view to_string(LoginResult result);

// Raised by new_token() after ten failed refresh attempts; the message is
// "Persistent error in refresh_token".
struct TokenRefreshError : Error {
  explicit TokenRefreshError(const std::string& message) : Error(ErrorKind::Service, message) {}
};

// Raised by an unattended login whose every try failed on a passing fault.
struct LoginUnavailableError : Error {
  explicit LoginUnavailableError(const std::string& message) : Error(ErrorKind::Service, message) {}
};

// Prompts (pre-filled with the login defaults of the settings), sends the two
// login requests and stores the token pair, and the credentials for a new
// login should the services forget the session. Error: a transport or status
// failure, already reported to the operator and the log; ask again. Exit: an
// empty or abandoned answer; nothing was sent. A response that is not JSON
// or lacks a member read raises ResponseFormatError (http_failures.h).
// Asks on the console of `run`.
//
// With LoginRetry::OnPassingFault, a try that fails on a transport failure
// or a 502, 503 or 504 is made again after each pause of
// UNATTENDED_LOGIN_RETRY_PAUSES, each time with a WARNING line; when the
// last try fails that way too, LoginUnavailableError is raised. A refusal
// (401, 403, any other status) gives Error at once. The pauses end early,
// raising Interrupted, once the run's stop is requested.
LoginResult login(const RunContext& run, ServiceEnvironment& environment);

// Replaces the token pair, one refresh at a time across the run. A refresh
// refused with 401 or 403 means the services forgot the session: the run
// logs in again, once, with the credentials of its login (kept in memory
// only), and goes on with the new pair; only when that fails too do the
// attempts go on as before. Raises
// TokenRefreshError after ten failed attempts, ResponseFormatError at once
// on a response it cannot read, Interrupted once the run's stop is requested.
void new_token(const RunContext& run, ServiceEnvironment& environment);

}  // namespace ov
