#include "dashboard/service/response_members.h"

#include <fmt/format.h>

#include "platform/http/http_failures.h"

namespace ov {

const Json& response_member(const Json& document, std::string_view name, const http::Response& response) {
  if (document.is_object()) {
    auto found = document.find(std::string(name));
    if (found != document.end()) return *found;
  }
  throw http::ResponseFormatError(
      fmt::format("Response from {} has no member \"{}\"", response.url, name));
}

const std::string& response_text_member(const Json& document, std::string_view name,
                                        const http::Response& response) {
  const Json& value = response_member(document, name, response);
  if (!value.is_string())
    throw http::ResponseFormatError(
        fmt::format("Member \"{}\" of the response from {} is not a text", name, response.url));
  return value.get_ref<const std::string&>();
}

void require_list(const Json& value, std::string_view what, const http::Response& response) {
  if (!value.is_array())
    throw http::ResponseFormatError(fmt::format("{} in the response from {} is not a list", what, response.url));
}

}  // namespace ov
