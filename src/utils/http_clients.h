// Per-thread HTTP clients: every thread that calls the services has a client
// of its own, kept in one process-wide table keyed by the thread's identity.
// A client is created on the thread's first request and dropped after every
// failed attempt, so the next attempt starts afresh.
//
// The table lock covers the table only: requests, base-address changes and
// closing happen outside it (a client is used by its own thread only). A
// token refresh takes this lock inside its own, never the other way round.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "platform/http/http_client.h"

namespace ov {

// The calling thread's client, created and stored on first use. The same
// client comes back until clear_http_client() on this thread.
std::shared_ptr<http::HttpClient> get_http_client();

// Closes the calling thread's client (ignoring any error) and removes it
// from the table; nothing happens when the thread has none.
void clear_http_client();

// How clients are made. The real one (make_http_client) speaks libcurl with
// the deployment's bundle of trusted authorities; tests put a fake transport
// behind the client. nullptr restores the real one.
using HttpClientFactory = std::function<std::unique_ptr<http::HttpClient>()>;
void set_http_client_factory(HttpClientFactory factory);
std::unique_ptr<http::HttpClient> make_http_client();

// Closes and removes every client of the table. Tests use it between cases:
// a new thread may get the identity of an ended one and would otherwise
// take over its client.
void clear_all_http_clients();

// Number of clients in the table.
std::size_t http_clients_count();

}  // namespace ov
