#include "platform/http/http_client.h"

#include <algorithm>

#include <fmt/format.h>

#include "platform/http/http_failures.h"
#include "platform/json/json_parse.h"
#include "platform/text/ascii.h"

namespace ov::http {
namespace {

bool is_header_value_character(char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); }

void check_request_is_safe(const Request& request) {
  if (!is_visible_ascii(request.url)) {
    throw UnsafeRequest(fmt::format("The address of a {} request holds a character that is not visible ASCII; the "
                                    "request was not sent",
                                    request.method));
  }
  for (const auto& [name, value] : request.headers) {
    bool name_ok = is_visible_ascii(name) && name.find(':') == std::string::npos;
    bool value_ok = std::all_of(value.begin(), value.end(), is_header_value_character);
    if (!name_ok || !value_ok) {
      throw UnsafeRequest(fmt::format("Header \"{}\" of the request to {} holds a control or non-ASCII character; "
                                      "the request was not sent",
                                      name_ok ? name : "(unreadable name)", request.url));
    }
  }
}

}  // namespace

bool is_visible_ascii(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x21 && c <= 0x7E; });
}

HttpClient::HttpClient(std::unique_ptr<Transport> transport) : transport_(std::move(transport)) {}

void HttpClient::set_base_url(std::string base_url) {
  while (!base_url.empty() && base_url.back() == '/') base_url.pop_back();
  base_url_ = std::move(base_url);
}

std::optional<std::string> header_value(const Response& response, std::string_view name) {
  for (const auto& [header, value] : response.headers)
    if (ascii_equals_ignoring_case(header, name)) return value;
  return std::nullopt;
}

const Headers& default_headers() {
  static const Headers headers = {{"Connection", "close"}};
  return headers;
}

Response HttpClient::send(const std::string& method, const std::string& path, const Headers& headers,
                          std::string body, double timeout_seconds, std::stop_token stop) {
  Request request;
  request.method = method;
  request.url = base_url_ + path;
  if (!transport_) throw TransportFailure(fmt::format("HTTP client closed before request to {}", request.url));
  request.headers = default_headers();
  request.headers.insert(request.headers.end(), headers.begin(), headers.end());
  request.body = std::move(body);
  request.timeout_seconds = timeout_seconds;
  request.stop = std::move(stop);
  check_request_is_safe(request);
  return transport_->perform(request);
}

Response HttpClient::send_json(const std::string& method, const std::string& path, const Headers& headers,
                               const nlohmann::ordered_json* body, double timeout_seconds,
                               std::stop_token stop) {
  if (!body) return send(method, path, headers, {}, timeout_seconds, std::move(stop));
  Headers with_type = headers;
  with_type.emplace_back("Content-Type", "application/json");
  return send(method, path, with_type, body->dump(), timeout_seconds, std::move(stop));
}

void HttpClient::close() { transport_.reset(); }

nlohmann::ordered_json parse_json_body(const Response& response) {
  try {
    // Bounded nesting: an answer nested too deeply fails like any bad JSON.
    return parse_json(response.body);
  } catch (const nlohmann::json::parse_error& e) {
    // e.what() quotes the bytes it read; the body stays out of messages.
    throw ResponseFormatError(fmt::format("Response from {} is not valid JSON (status {}, {} bytes, error at byte {})",
                                          response.url, response.status, response.body.size(), e.byte));
  } catch (const nlohmann::json::exception&) {
    // A number beyond any double (1e400) is refused with its own error,
    // which quotes the number.
    throw ResponseFormatError(fmt::format("Response from {} holds a number out of range (status {}, {} bytes)",
                                          response.url, response.status, response.body.size()));
  }
}

}  // namespace ov::http
