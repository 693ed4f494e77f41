#include "utils/http_clients.h"

#include <map>
#include <mutex>
#include <thread>

#include "constants/settings.h"
#include "platform/http/curl_transport.h"

namespace ov {
namespace {

std::mutex _clients_lock;
std::map<std::thread::id, std::shared_ptr<http::HttpClient>> http_clients;
HttpClientFactory client_factory;

}  // namespace

std::unique_ptr<http::HttpClient> make_http_client() {
  http::CurlOptions options;
  // Empty: the bundle installed with the program was already filled in by
  // the settings when there is one; otherwise libcurl's default authorities.
  options.ca_bundle = settings().CA_BUNDLE;
  options.max_connections = MAX_HTTP_CONNECTIONS;
  return std::make_unique<http::HttpClient>(std::make_unique<http::CurlTransport>(options));
}

std::shared_ptr<http::HttpClient> get_http_client() {
  auto me = std::this_thread::get_id();
  std::lock_guard lock(_clients_lock);
  auto& slot = http_clients[me];
  if (!slot) slot = client_factory ? client_factory() : make_http_client();
  return slot;
}

void clear_http_client() {
  std::shared_ptr<http::HttpClient> dropped;
  {
    std::lock_guard lock(_clients_lock);
    auto found = http_clients.find(std::this_thread::get_id());
    if (found == http_clients.end()) return;
    dropped = std::move(found->second);
    http_clients.erase(found);
  }
  try {
    if (dropped) dropped->close();
  } catch (...) {
    // A client that fails to close is gone all the same.
  }
}

void clear_all_http_clients() {
  std::map<std::thread::id, std::shared_ptr<http::HttpClient>> dropped;
  {
    std::lock_guard lock(_clients_lock);
    dropped.swap(http_clients);
  }
  for (auto& [id, client] : dropped) {
    try {
      if (client) client->close();
    } catch (...) {
    }
  }
}

void set_http_client_factory(HttpClientFactory factory) {
  std::lock_guard lock(_clients_lock);
  client_factory = std::move(factory);
}

std::size_t http_clients_count() {
  std::lock_guard lock(_clients_lock);
  return http_clients.size();
}

}  // namespace ov
