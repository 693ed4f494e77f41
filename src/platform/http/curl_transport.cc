#include "platform/http/curl_transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

#include <fmt/format.h>

#include "platform/http/http_failures.h"
#include "platform/text/trim.h"

namespace ov::http {
namespace {

// TLS sessions shared by every handle of the process. Never destroyed: pool
// threads may still be finishing a request while the process exits.
class TlsSessionShare {
 public:
  TlsSessionShare() : share_(curl_share_init()) {
    if (!share_) return;
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &TlsSessionShare::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &TlsSessionShare::unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  CURLSH* get() const { return share_; }

  static TlsSessionShare& instance() {
    static TlsSessionShare* share = new TlsSessionShare();
    return *share;
  }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<TlsSessionShare*>(self)->locks_.at(static_cast<std::size_t>(data)).lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<TlsSessionShare*>(self)->locks_.at(static_cast<std::size_t>(data)).unlock();
  }

  CURLSH* share_;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
};

// One response as it arrives. An interim response (100 Continue) starts over.
struct Collected {
  long status = 0;
  std::string reason;
  Headers headers;
  std::string body;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  static_cast<Collected*>(user)->body.append(data, size * count);
  return size * count;
}

std::string trimmed(std::string_view text) { return std::string(trim_blanks_and_line_ends(text)); }

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& got = *static_cast<Collected*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    got.headers.clear();
    got.reason.clear();
    // "HTTP/1.1 404 Not Found": the reason is what follows the code.
    auto code_start = line.find(' ');
    if (code_start != std::string_view::npos) {
      auto reason_start = line.find(' ', code_start + 1);
      if (reason_start != std::string_view::npos) got.reason = trimmed(line.substr(reason_start + 1));
    }
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    got.headers.emplace_back(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
  }
  return size * count;
}

// Called by libcurl many times a second while data flows, and about once a
// second while it waits: a non-zero answer abandons the transfer.
int on_progress(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::stop_token*>(stop)->stop_requested() ? 1 : 0;
}

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  void add(const std::string& line) {
    if (auto* grown = curl_slist_append(list, line.c_str())) list = grown;
  }
};

std::string failure_reason(CURLcode code, const char* detail) {
  std::string text = curl_easy_strerror(code);
  if (detail && *detail) {
    std::string extra = trimmed(detail);
    if (extra != text) text += ": " + extra;
  }
  return text;
}

std::string describe_failure(CURLcode code, const char* detail, const std::string& url) {
  return fmt::format("{} (url: {})", failure_reason(code, detail), url);
}

// Certificates: chain and host name, against the bundle only.
void verify_peers(CURL* curl, const CurlOptions& options) {
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.ca_bundle.empty()) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, options.ca_bundle.c_str());
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);  // not the system folder as well
  }
}

}  // namespace

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::optional<std::string> connection_failure(const std::string& url, const CurlOptions& options,
                                              double timeout_seconds, const std::stop_token& stop) {
  init_curl_once();
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return "could not start a connection";
  char error_text[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  // The connection and its TLS handshake, then nothing: no request.
  curl_easy_setopt(curl.get(), CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, std::max(1L, std::lround(timeout_seconds * 1000)));
  verify_peers(curl.get(), options);
  if (stop.stop_possible()) {
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &stop);
    curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
  }
  CURLcode code = curl_easy_perform(curl.get());
  if (code == CURLE_OK) return std::nullopt;
  return failure_reason(code, error_text);
}

struct CurlTransport::Handle {
  CURL* curl = nullptr;
  ~Handle() {
    if (curl) curl_easy_cleanup(curl);
  }
};

CurlTransport::CurlTransport(CurlOptions options) : handle_(std::make_unique<Handle>()), options_(std::move(options)) {
  init_curl_once();
  handle_->curl = curl_easy_init();
}

CurlTransport::~CurlTransport() = default;

Response CurlTransport::perform(const Request& request) {
  CURL* curl = handle_->curl;
  if (!curl) throw TransportFailure(fmt::format("Could not start an HTTP transfer (url: {})", request.url));
  // The handle keeps its TLS session cache across reset; every option is set
  // again so nothing of the previous request carries over.
  curl_easy_reset(curl);

  char error_text[CURL_ERROR_SIZE] = {0};
  Collected got;
  HeaderList headers;
  for (const auto& [name, value] : request.headers) headers.add(name + ": " + value);
  headers.add("Expect:");  // no 100-continue round trip before a large body

  long timeout_ms = std::max(1L, std::lround(request.timeout_seconds * 1000));
  long stall_seconds = std::max(1L, static_cast<long>(std::ceil(request.timeout_seconds)));

  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // One connection per request, closed afterwards.
  curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXCONNECTS, options_.max_connections);
  verify_peers(curl, options_);
  curl_easy_setopt(curl, CURLOPT_SSL_SESSIONID_CACHE, options_.resume_tls_sessions ? 1L : 0L);
  if (options_.resume_tls_sessions && TlsSessionShare::instance().get())
    curl_easy_setopt(curl, CURLOPT_SHARE, TlsSessionShare::instance().get());
  // Each phase bounded, not the whole exchange.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, stall_seconds);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 0L);

  curl_easy_setopt(curl, CURLOPT_USERAGENT, options_.user_agent.c_str());
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &got);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &got);
  if (request.stop.stop_possible()) {
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &request.stop);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  }

  if (request.method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
  } else {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.method == "POST" || !request.body.empty()) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.c_str());
  }

  CURLcode code = curl_easy_perform(curl);
  // The header list and the body live on this frame; detach them before it ends.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  if (code != CURLE_OK) throw TransportFailure(describe_failure(code, error_text, request.url));

  Response response;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  response.reason = std::move(got.reason);
  response.url = request.url;
  response.headers = std::move(got.headers);
  response.body = std::move(got.body);
  return response;
}

}  // namespace ov::http
