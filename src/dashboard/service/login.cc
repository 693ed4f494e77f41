#include "dashboard/service/login.h"

#include <mutex>
#include <stdexcept>

#include <fmt/format.h>

#include "dashboard/service/response_members.h"
#include "dashboard/service/retry_policy.h"
#include "dashboard/service/service_environment.h"
#include "dashboard/service/tokens.h"
#include "platform/concurrency/interruption.h"
#include "platform/http/http_client.h"
#include "platform/http/http_failures.h"
#include "platform/log/log.h"
#include "dashboard/service/http_clients.h"

namespace ov {
namespace {

// Sent in the body of the token exchange (not as a header): the services
// register which client asked for the tokens.
constexpr const char* CONFIG_TOKEN_USER_AGENT =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/137.0.0.0 "
    "Safari/537.36";

struct Reply {
  http::Response response;
  Json document;
};

// One POST of the login and refresh requests, status checked, body parsed.
Reply post_auth(ServiceEnvironment& environment, const std::string& base_url, const char* endpoint,
                const http::Headers& headers, const Json& body) {
  auto client = environment.http_clients().get_http_client();
  client->set_base_url(base_url);
  Reply reply;
  reply.response = client->send_json("POST", endpoint, headers, &body, LOGIN_TIMEOUT);
  http::raise_for_status(reply.response);
  reply.document = http::parse_json_body(reply.response);
  return reply;
}

void report_login_error(console::Console& console, const std::string& shown, const std::string& logged) {
  console.print(shown, console::Style::Red);
  log::warning(logged);
}

// "Login Error : 502 Bad Gateway for Url https://…": the reason phrase tells
// a refused password (401 Unauthorized) from a gateway down.
std::string status_text(const http::StatusFailure& failure) {
  std::string code = failure.phrase().empty() ? std::to_string(failure.status())
                                              : fmt::format("{} {}", failure.status(), failure.phrase());
  std::string text = fmt::format("Login Error : {} for Url {}", code, failure.url());
  if (!failure.location().empty()) text += fmt::format(" (Location: {})", failure.location());
  return text;
}

// A token that cannot go into an Authorization header as it is: a line
// break in it would start a header of the service's choosing.
struct UnusableToken : Error {
  explicit UnusableToken(const std::string& message) : Error(ErrorKind::Service, message) {}
};

const std::string& checked_token(const Reply& reply, const char* member) {
  const std::string& token = response_text_member(reply.document, member, reply.response);
  if (!http::is_visible_ascii(token)) {
    throw UnusableToken(fmt::format("Member \"{}\" of the response from {} is not a usable token (empty, or "
                                    "characters outside visible ASCII); it was not used",
                                    member, reply.response.url));
  }
  return token;
}

TokenPair tokens_of(const Reply& reply) {
  return TokenPair{checked_token(reply, "access_token"), checked_token(reply, "refresh_token")};
}

// Login step 1: the identity service checks the credentials.
Reply identify(ServiceEnvironment& environment, const std::string& user_name, const std::string& password) {
  return post_auth(environment, environment.settings().IAM_URL, API_AUTH_LOGIN_ENDPOINT, {},
                   Json{{"username", user_name}, {"password", password}});
}

// Login step 2: the identity token is exchanged for the token pair.
Reply exchange_identity(ServiceEnvironment& environment, const Reply& identity) {
  const Settings& config = environment.settings();
  const std::string& identity_token = checked_token(identity, "access_token");
  const Json& user_id = response_member(identity.document, "userId", identity.response);
  return post_auth(environment, config.RC_URL, API_AUTH_CONFIG_TOKEN_ENDPOINT,
                   {{"Authorization", "Bearer " + identity_token}},
                   Json{{"userId", user_id}, {"clientId", config.RC_APP_ID}, {"userAgent", CONFIG_TOKEN_USER_AGENT}});
}

enum class LoginTry { Success, Refused, PassingFault };

// A gateway or a service restarting behind it: worth another try.
bool is_passing_status(long status) { return status == 502 || status == 503 || status == 504; }

LoginTry failed_try(const http::StatusFailure& failure) {
  return is_passing_status(failure.status()) ? LoginTry::PassingFault : LoginTry::Refused;
}

// One try of the two login requests, the token pair stored on success; each
// failure is reported as it comes, and `failure` keeps its description.
LoginTry try_login(const RunContext& run, ServiceEnvironment& environment, const std::string& user_name,
                   const std::string& password, std::string& failure) {
  auto report = [&](const std::string& shown, const std::string& logged) {
    report_login_error(run.console(), shown, logged);
    failure = shown;
  };
  Reply identity;
  try {
    identity = identify(environment, user_name, password);
  } catch (const http::TransportFailure& e) {
    report(fmt::format("Login Error : {}", e.what()), fmt::format("Login Error : {}", e.what()));
    return LoginTry::PassingFault;
  } catch (const http::StatusFailure& e) {
    report(status_text(e), status_text(e));
    return failed_try(e);
  }
  Reply exchange;
  try {
    exchange = exchange_identity(environment, identity);
  } catch (const http::TransportFailure& e) {
    report(fmt::format("Login Error : {}", e.what()), fmt::format("Login Error : {}", e.what()));
    return LoginTry::PassingFault;
  } catch (const http::StatusFailure& e) {
    report(status_text(e), fmt::format("Login Error : {}", e.what()));
    return failed_try(e);
  } catch (const UnusableToken& e) {
    report(fmt::format("Login Error : {}", e.what()), fmt::format("Login Error : {}", e.what()));
    return LoginTry::Refused;
  }
  TokenPair tokens;
  try {
    tokens = tokens_of(exchange);
  } catch (const UnusableToken& e) {
    report(fmt::format("Login Error : {}", e.what()), fmt::format("Login Error : {}", e.what()));
    return LoginTry::Refused;
  }
  environment.tokens().store(std::move(tokens));
  return LoginTry::Success;
}

// The services no longer know the session (a restart of their token store
// forgets every refresh token): a new login with the run's credentials is
// the one way on. Called under the refresh lock, so threads refused together
// wait here and then refresh from the new pair instead of logging in too;
// after a failed login the refresh's own attempts and pauses keep the next
// try seconds away. Logs without any secret; true when the new pair is stored.
bool log_in_again(ServiceEnvironment& environment, const http::StatusFailure& refusal) {
  auto credentials = environment.login_credentials().current();
  if (!credentials) return false;
  log::warning(fmt::format("The session was refused at its refresh ({} {}): logging in again with the run's login",
                           refusal.status(), refusal.phrase()));
  try {
    Reply identity = identify(environment, credentials->user_name, credentials->password);
    environment.tokens().store(tokens_of(exchange_identity(environment, identity)));
  } catch (const std::exception& e) {
    // Transport and status failures, an unusable token, an unreadable answer:
    // the refresh goes on failing as it would have without this login.
    log::warning(fmt::format("Logging in again failed: {}", e.what()));
    environment.http_clients().clear_http_client();
    return false;
  }
  log::warning("Logged in again: the run goes on with a new token pair");
  return true;
}

}  // namespace

std::string_view to_string(LoginResult result) {
  switch (result) {
    case LoginResult::Success: return "Success";
    case LoginResult::Error: return "Error";
    case LoginResult::Exit: return "Exit";
  }
  return "Error";
}

LoginResult login(const RunContext& run, ServiceEnvironment& environment) {
  auto& console = run.console();
  const Settings& config = environment.settings();
  auto user_name = console.ask_text("login :", config.DEFAULT_USER_NAME);
  if (!user_name) return LoginResult::Exit;
  auto password = console.ask_password("password :", config.DEFAULT_PASSWORD);
  if (!password || user_name->empty() || password->empty()) return LoginResult::Exit;

  const bool retry = environment.login_retry() == LoginRetry::OnPassingFault;
  const int tries = retry ? static_cast<int>(UNATTENDED_LOGIN_RETRY_PAUSES.size()) + 1 : 1;
  for (int n = 1;; ++n) {
    std::string failure;
    LoginTry outcome = try_login(run, environment, *user_name, *password, failure);
    if (outcome == LoginTry::Success) break;
    if (outcome == LoginTry::Refused || !retry) return LoginResult::Error;
    if (n == tries)
      throw LoginUnavailableError(
          fmt::format("The login failed {} times on a passing fault, the last time with: {}", tries, failure));
    const double pause = UNATTENDED_LOGIN_RETRY_PAUSES[static_cast<std::size_t>(n - 1)];
    std::string next = fmt::format("Login try {} of {} failed on a passing fault; trying again in {}s", n, tries, pause);
    log::warning(next);
    console.print("⚠ " + next, console::Style::Warning);
    run.pause(pause);
  }
  environment.login_credentials().keep({std::move(*user_name), std::move(*password)});
  console.print("");
  console.print("Login Success", console::Style::Green);
  return LoginResult::Success;
}

void new_token(const RunContext& run, ServiceEnvironment& environment) {
  std::lock_guard refresh(environment.token_refresh_lock());
  bool logged_in_again = false;  // at most once per refresh
  for (int attempt = 1; attempt <= ERROR_MAX_RETRY; ++attempt) {
    throw_if_interrupted(run.stop());
    auto tokens = environment.tokens().current();
    std::optional<double> retry_after;
    try {
      Reply reply = post_auth(environment, environment.settings().RC_URL, API_AUTH_REFRESH_TOKEN_ENDPOINT,
                              {{"Authorization", "Bearer " + tokens->access_token}},
                              Json{{"refresh_token", tokens->refresh_token}});
      environment.tokens().store(tokens_of(reply));
      return;
    } catch (const http::TransportFailure& e) {
      log::warning(fmt::format("Refresh Token Error (Attempt {}) : {}", attempt, e.what()));
      environment.http_clients().clear_http_client();
    } catch (const http::StatusFailure& e) {
      log::warning(fmt::format("Refresh Token Error (Attempt {}) : {} for Url {}", attempt, e.status(), e.url()));
      environment.http_clients().clear_http_client();
      retry_after = e.retry_after();
      if ((e.status() == 401 || e.status() == 403) && !logged_in_again) {
        logged_in_again = true;
        if (log_in_again(environment, e)) return;
      }
    } catch (const UnusableToken& e) {
      log::warning(fmt::format("Refresh Token Error (Attempt {}) : {}", attempt, e.what()));
      environment.http_clients().clear_http_client();
    }
    if (attempt < ERROR_MAX_RETRY)
      run.pause(environment.pause_before_next_attempt(WAIT_BEFORE_RETRY, retry_after));
  }
  log::critical("Persistent error in refresh_token");
  throw TokenRefreshError("Persistent error in refresh_token");
}

}  // namespace ov
