#include "platform/http/http_failures.h"

#include <fmt/format.h>

#include "platform/http/http_client.h"
#include "platform/http/retry_after.h"

namespace ov::http {
namespace {

const char* status_class(long status) {
  if (status >= 100 && status < 200) return "Informational";
  if (status >= 300 && status < 400) return "Redirection";
  if (status >= 400 && status < 500) return "Client Error";
  if (status >= 500 && status < 600) return "Server Error";
  return "Unexpected Status";
}

// A Location is the server's text: enough of it to tell where the redirect
// pointed, never a page of it in every log line.
constexpr std::size_t LOCATION_SHOWN_LENGTH = 300;

std::string phrase_of(long status, const std::string& reason) {
  return reason.empty() ? standard_reason(status) : reason;
}

std::string location_of(long status, const std::string& location) {
  if (status < 300 || status >= 400) return "";
  if (location.size() <= LOCATION_SHOWN_LENGTH) return location;
  return location.substr(0, LOCATION_SHOWN_LENGTH) + "…";
}

std::string describe(long status, const std::string& phrase, const std::string& url, const std::string& location) {
  std::string text = phrase.empty() ? fmt::format("{} {} for url: {}", status, status_class(status), url)
                                    : fmt::format("{} {}: {} for url: {}", status, status_class(status), phrase, url);
  if (!location.empty()) text += fmt::format(" (Location: {})", location);
  return text;
}

}  // namespace

StatusFailure::StatusFailure(long status, const std::string& reason, const std::string& url,
                             const std::string& location, std::optional<double> retry_after)
    : Error(ErrorKind::Service, describe(status, phrase_of(status, reason), url, location_of(status, location))),
      status_(status),
      phrase_(phrase_of(status, reason)),
      url_(url),
      location_(location_of(status, location)),
      retry_after_(retry_after) {}

std::string standard_reason(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

void raise_for_status(const Response& response) {
  if (response.status >= 200 && response.status <= 299) return;
  std::optional<double> retry_after;
  if (response.status == 429 || response.status == 503) {
    if (auto value = header_value(response, "Retry-After"))
      retry_after = retry_after_seconds(*value, std::chrono::system_clock::now());
  }
  throw StatusFailure(response.status, response.reason, response.url,
                      header_value(response, "Location").value_or(""), retry_after);
}

}  // namespace ov::http
