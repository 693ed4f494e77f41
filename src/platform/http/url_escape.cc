#include "platform/http/url_escape.h"

#include <curl/curl.h>

#include <climits>
#include <stdexcept>

#include "platform/http/curl_transport.h"

namespace ov::http {

std::string escape_path_segment(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(INT_MAX)) throw std::length_error("path segment too long");
  init_curl_once();
  char* escaped = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
  if (!escaped) throw std::bad_alloc();
  std::string result(escaped);
  curl_free(escaped);
  return result;
}

}  // namespace ov::http
