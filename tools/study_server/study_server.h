// The three stand-in services (identity, clinical research, laboratory) on
// three HTTPS ports of 127.0.0.1, serving one generated study. Every request
// goes through the control state first (recording, delays, injected faults),
// then through the service's own handler, which checks the bearer token and
// the body as the real service would. The control endpoints (/__control,
// /__requests) answer on all three ports and are neither recorded nor faulted.
#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "control_state.h"
#include "study_data.h"
#include "token_store.h"

namespace httplib {
class SSLServer;
struct Request;
struct Response;
}  // namespace httplib

namespace ov::study {

inline constexpr const char* DEFAULT_DEMO_USER = "demo.investigateur";
inline constexpr const char* DEFAULT_APP_ID = "ov-dashboard-demo";

struct ServerOptions {
  std::string cert_file;
  std::string key_file;
  int iam_port = 0;   // 0: any free port
  int rc_port = 0;
  int gdd_port = 0;
  std::string user = DEFAULT_DEMO_USER;
  std::string password;
  std::string app_id = DEFAULT_APP_ID;
  int threads = 64;   // per service; the client opens a connection per request
  bool verbose = false;
};

class StudyServer {
 public:
  StudyServer(const Study& study, ServerOptions options, ControlState& control);
  ~StudyServer();
  StudyServer(const StudyServer&) = delete;
  StudyServer& operator=(const StudyServer&) = delete;

  // Loads the certificate, binds the three ports and starts serving.
  // Throws std::runtime_error.
  void start();
  void stop();
  // {"iam": "https://127.0.0.1:PORT", "rc": ..., "gdd": ...}
  Json addresses() const;

 private:
  struct Service;
  void install_common(Service& service);
  using Handler = void (StudyServer::*)(const httplib::Request&, httplib::Response&);
  void route(Service& service, const char* method, const char* pattern, Handler handler);
  void install_identity(Service& service);
  void install_clinical_research(Service& service);
  void install_laboratory(Service& service);
  bool before_routing(const std::string& service, const httplib::Request& req);
  bool apply_faults(const std::string& service, const httplib::Request& req, httplib::Response& res);
  bool authorize(const httplib::Request& req, httplib::Response& res);

  void login(const httplib::Request& req, httplib::Response& res);
  void config_token(const httplib::Request& req, httplib::Response& res);
  void refresh_token(const httplib::Request& req, httplib::Response& res);
  void organizations(const httplib::Request& req, httplib::Response& res);
  void statistics(const httplib::Request& req, httplib::Response& res);
  void search_inclusions(const httplib::Request& req, httplib::Response& res);
  void record_by_patient(const httplib::Request& req, httplib::Response& res);
  void questionnaires(const httplib::Request& req, httplib::Response& res);
  void request_by_tube(const httplib::Request& req, httplib::Response& res);
  void control(const httplib::Request& req, httplib::Response& res);

  const Study& study_;
  ServerOptions options_;
  ControlState& control_;
  TokenStore tokens_;
  std::string user_id_;
  std::vector<std::unique_ptr<Service>> services_;
};

}  // namespace ov::study
