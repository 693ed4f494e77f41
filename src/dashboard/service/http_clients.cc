#include "dashboard/service/http_clients.h"

#include "platform/http/curl_transport.h"

namespace ov {

std::unique_ptr<http::HttpClient> make_http_client(const std::string& ca_bundle) {
  http::CurlOptions options;
  // Empty: the bundle installed with the program was already filled in by
  // the settings when there is one; otherwise libcurl's default authorities.
  options.ca_bundle = ca_bundle;
  options.max_connections = MAX_HTTP_CONNECTIONS;
  return std::make_unique<http::HttpClient>(std::make_unique<http::CurlTransport>(options));
}

std::shared_ptr<http::HttpClient> HttpClients::get_http_client() {
  auto me = std::this_thread::get_id();
  std::lock_guard lock(clients_lock_);
  auto& slot = clients_[me];
  if (!slot) slot = make_client_();
  return slot;
}

void HttpClients::clear_http_client() {
  std::shared_ptr<http::HttpClient> dropped;
  {
    std::lock_guard lock(clients_lock_);
    auto found = clients_.find(std::this_thread::get_id());
    if (found == clients_.end()) return;
    dropped = std::move(found->second);
    clients_.erase(found);
  }
  try {
    if (dropped) dropped->close();
  } catch (...) {
    // A client that fails to close is gone all the same.
  }
}

std::size_t HttpClients::count() const {
  std::lock_guard lock(clients_lock_);
  return clients_.size();
}

}  // namespace ov
