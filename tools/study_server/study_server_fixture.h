// The stand-in study services as a child process of a test (the end-to-end
// tests and the collection's run against them): a throw-away certificate authority, free ports read from the ports
// file, the control API (fault rules, latency, token limits) and the
// recording of what the client sent. The server is stopped when the object
// goes away.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "constants/settings.h"
#include "platform/json/value.h"

namespace ov::test {

// Writes ca.crt, server.crt and server.key into `folder` with
// make_test_ca.sh; raises std::runtime_error when that fails.
void make_test_ca(const std::filesystem::path& folder);

struct StudyServerOptions {
  int seed = 3;
  int size = 3;
  std::string user = "test.user";
  std::string password;  // handed over in the environment, never on the command line
  std::string app_id = "ov-dashboard-demo";
  std::vector<std::string> extra_args;  // e.g. {"--latency-ms", "20"}
};

class StudyServer {
 public:
  // Makes a certificate authority in `folder`/tls, starts the server on free
  // ports and waits until all three services listen.
  StudyServer(const std::filesystem::path& folder, StudyServerOptions options);
  ~StudyServer();
  StudyServer(const StudyServer&) = delete;
  StudyServer& operator=(const StudyServer&) = delete;

  // Stops the server (SIGTERM) and answers whether it ended with status 0.
  bool stop();

  // "https://127.0.0.1:PORT" of "iam", "rc" or "gdd".
  std::string address(std::string_view service) const;
  // The authority that signed the server's certificate.
  std::filesystem::path ca_bundle() const { return folder_ / "tls" / "ca.crt"; }
  const StudyServerOptions& options() const { return options_; }

  // The generated study as --dump-expected writes it.
  Json expected() const;

  // POST /__control; returns the new state, raises when the server refuses.
  Json control(const Json& change) const;
  // GET /__requests: the recorded requests in arrival order.
  Json requests() const;
  // POST /__requests/clear.
  void clear_requests() const;

 private:
  std::filesystem::path folder_;
  StudyServerOptions options_;
  pid_t pid_ = -1;
  Json addresses_;
};

// The settings that point the service layer at `server`: its addresses, the
// authority that signed its certificate, its application id and user, and
// the study's protocol.
Settings settings_for(const StudyServer& server);

// The recorded requests whose decoded path is `path`.
std::vector<Json> requests_to(const Json& recorded, std::string_view path);

// The member names of a recorded JSON body, in the order they were sent.
std::vector<std::string> body_member_order(const Json& recorded_request);

// The value of a recorded header (names compared without case), or "<absent>".
std::string recorded_header(const Json& recorded_request, std::string_view name);

}  // namespace ov::test
