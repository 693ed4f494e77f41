// The seam between the HTTP client and the network: one request in, one
// response out, or a TransportFailure. CurlTransport (curl_transport.h) is
// the real one; FakeTransport (fake_transport.h) serves the tests.
#pragma once

#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace ov::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method;  // "GET", "POST", ...
  std::string url;     // the full address, query included
  Headers headers;     // in the order they are sent
  std::string body;    // sent when not empty or when the method is POST
  // Bounds each phase of the exchange (connecting, each wait for data), not
  // the whole exchange.
  double timeout_seconds = 60;
  // A stop request abandons the exchange (TransportFailure) within a short
  // while, so an interrupted run does not wait for its time-outs.
  std::stop_token stop;
};

struct Response {
  long status = 0;
  std::string reason;  // the status line's reason phrase, may be empty
  std::string url;     // the address that was requested
  Headers headers;
  std::string body;
};

struct Transport {
  virtual ~Transport() = default;
  // Raises TransportFailure when no response came back (no connection,
  // time-out, certificate refused, broken exchange).
  virtual Response perform(const Request& request) = 0;
};

}  // namespace ov::http
