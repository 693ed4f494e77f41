// Per-thread HTTP clients: every thread that calls the services has a client
// of its own, kept in the run's table keyed by the thread's identity. A
// client is created on the thread's first request and dropped after every
// failed attempt, so the next attempt starts afresh.
//
// The table lock covers the table only: requests, base-address changes and
// closing happen outside it (a client is used by its own thread only). A
// token refresh takes this lock inside its own, never the other way round.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/http/http_client.h"

namespace ov {

// Connections that one client may keep open at once.
inline constexpr int MAX_HTTP_CONNECTIONS = 100;

// How clients are made. The real one (make_http_client) speaks libcurl and
// trusts the authorities of `ca_bundle` (empty: the system's); tests put a
// fake transport behind the client.
using HttpClientFactory = std::function<std::unique_ptr<http::HttpClient>()>;
std::unique_ptr<http::HttpClient> make_http_client(const std::string& ca_bundle);

class HttpClients {
 public:
  explicit HttpClients(HttpClientFactory make_client) : make_client_(std::move(make_client)) {}
  HttpClients(const HttpClients&) = delete;
  HttpClients& operator=(const HttpClients&) = delete;

  // The calling thread's client, created and stored on first use. The same
  // client comes back until clear_http_client() on this thread.
  std::shared_ptr<http::HttpClient> get_http_client();

  // Closes the calling thread's client (ignoring any error) and removes it
  // from the table; nothing happens when the thread has none.
  void clear_http_client();

  // Number of clients in the table.
  std::size_t count() const;

 private:
  const HttpClientFactory make_client_;
  mutable std::mutex clients_lock_;
  std::map<std::thread::id, std::shared_ptr<http::HttpClient>> clients_;
};

}  // namespace ov
