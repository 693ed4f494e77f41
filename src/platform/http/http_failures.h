// The failures of a request, told apart by the retry policy:
// - TransportFailure: no response (no connection, time-out, certificate not
//   trusted, broken exchange); the message is the HTTP library's description;
// - StatusFailure: a response whose status is outside 200 to 299, with the
//   status and the address; message "404 Client Error: Not Found for url: ...";
// - UnsafeRequest: a request refused before it was sent (see below);
// - ResponseFormatError: a response that came back but cannot be read (not
//   JSON, a missing member). It is not a network problem and is not retried.
// None of the messages holds a header or a body that was sent.
#pragma once

#include <optional>
#include <string>

#include "platform/error.h"
#include "platform/http/transport.h"

namespace ov::http {

struct TransportFailure : Error {
  explicit TransportFailure(const std::string& message) : Error(ErrorKind::Service, message) {}
};

// A redirect (3xx) is not followed; its message names where it pointed:
// "302 Redirection: Found for url: https://a/x (Location: https://b/login)".
class StatusFailure : public Error {
 public:
  StatusFailure(long status, const std::string& reason, const std::string& url, const std::string& location = "",
                std::optional<double> retry_after = std::nullopt);
  long status() const { return status_; }
  // The response's reason phrase, or the standard one when it gave none;
  // may be empty for a status without a standard phrase.
  const std::string& phrase() const { return phrase_; }
  const std::string& url() const { return url_; }
  // The Location of a redirect (shortened when very long); empty otherwise.
  const std::string& location() const { return location_; }
  // The seconds that a 429 or 503 asked the client to wait (Retry-After),
  // counted from when the response came; nothing when it did not ask.
  std::optional<double> retry_after() const { return retry_after_; }

 private:
  long status_;
  std::string phrase_;
  std::string url_;
  std::string location_;
  std::optional<double> retry_after_;
};

struct ResponseFormatError : Error {
  explicit ResponseFormatError(const std::string& message) : Error(ErrorKind::Service, message) {}
};

// A request that was not sent: its address or one of its headers holds a
// character that could change what reaches the wire (a line break that
// starts a forged header, a blank that ends the address). Not a network
// problem, so it is not retried; the message never quotes a header value.
struct UnsafeRequest : Error {
  explicit UnsafeRequest(const std::string& message) : Error(ErrorKind::InvalidArgument, message) {}
};

// The standard reason phrase of a status ("Not Found"), or "" when unknown.
std::string standard_reason(long status);

// Raises StatusFailure when the response's status is outside 200 to 299;
// a redirect's failure carries its Location header, a 429 or 503 its
// Retry-After.
void raise_for_status(const Response& response);

}  // namespace ov::http
