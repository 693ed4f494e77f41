// A Transport for tests: every request is recorded and answered by a handler
// the test provides (a response, or a TransportFailure it throws). Several
// FakeTransports may share one FakeServer, as the per-thread clients of the
// process share the real services. Thread-safe.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/http/http_failures.h"
#include "platform/http/transport.h"

namespace ov::http {

class FakeServer {
 public:
  using Handler = std::function<Response(const Request&)>;

  void set_handler(Handler handler) {
    std::lock_guard lock(lock_);
    handler_ = std::move(handler);
  }

  Response serve(const Request& request) {
    Handler handler;
    {
      std::lock_guard lock(lock_);
      requests_.push_back(request);
      handler = handler_;
    }
    if (!handler) throw TransportFailure("no handler (fake server)");
    Response response = handler(request);
    if (response.url.empty()) response.url = request.url;
    return response;
  }

  std::vector<Request> requests() const {
    std::lock_guard lock(lock_);
    return requests_;
  }
  std::size_t request_count() const {
    std::lock_guard lock(lock_);
    return requests_.size();
  }
  void note_transport_created() {
    std::lock_guard lock(lock_);
    ++transports_created_;
  }
  void note_transport_destroyed() {
    std::lock_guard lock(lock_);
    ++transports_destroyed_;
  }
  int transports_created() const {
    std::lock_guard lock(lock_);
    return transports_created_;
  }
  int transports_destroyed() const {
    std::lock_guard lock(lock_);
    return transports_destroyed_;
  }

 private:
  mutable std::mutex lock_;
  Handler handler_;
  std::vector<Request> requests_;
  int transports_created_ = 0;
  int transports_destroyed_ = 0;
};

class FakeTransport : public Transport {
 public:
  explicit FakeTransport(std::shared_ptr<FakeServer> server) : server_(std::move(server)) {
    server_->note_transport_created();
  }
  ~FakeTransport() override { server_->note_transport_destroyed(); }
  Response perform(const Request& request) override { return server_->serve(request); }

 private:
  std::shared_ptr<FakeServer> server_;
};

// A response with a status and a body (JSON text, usually).
inline Response fake_response(long status, std::string body) {
  Response response;
  response.status = status;
  response.body = std::move(body);
  return response;
}

}  // namespace ov::http
