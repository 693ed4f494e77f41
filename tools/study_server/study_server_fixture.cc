/*
 * Runs the study server as a child process for tests and talks to it through its control
 * endpoints. The constructor makes the certificates, spawns the server and waits for its ports
 * file, which supplies the addresses that later calls need. Control changes and recordings travel
 * over HTTPS to the rc port, and stop, which the destructor also runs, ends the child. The free
 * functions at the end point client settings at the running server and pick details out of the
 * recorded requests.
 */
#include "study_server_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "platform/http/curl_transport.h"
#include "platform/json/json_file.h"
#include "platform/text/ascii.h"

// POSIX leaves this declaration to the program; child_environment copies its entries.
extern char** environ;


namespace ov::test {
namespace {

namespace fs = std::filesystem;

// Makes one shell word of any text. A single quote closes the quoting, adds an escaped quote and
// opens it again, so it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The child's environment: ours plus the server's password, so that it never
// shows in a process listing.
std::vector<std::string> child_environment(const std::string& password) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    // Drops an inherited password, since two entries with one name would leave it unclear which
    // the child reads. The equals sign in the prefix spares variables whose names are merely
    // longer.
    if (std::string_view(*e).rfind("OV_STUDY_SERVER_PASSWORD=", 0) != 0) env.emplace_back(*e);
  }
  env.push_back("OV_STUDY_SERVER_PASSWORD=" + password);
  return env;
}

// The result points into the given strings, so they must outlive it and stay unchanged. The
// closing null pointer is how posix_spawn finds the end.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// Builds a new transport each time, so no connection or TLS session carries over from one control
// call to the next.
http::Response control_request(const std::string& base, const std::string& ca, const std::string& method,
                               const std::string& path, const std::string& body) {
  http::CurlOptions options;
  options.ca_bundle = ca;
  options.resume_tls_sessions = false;
  http::CurlTransport transport(options);
  http::Request request;
  request.method = method;
  request.url = base + path;
  request.headers = {{"Connection", "close"}, {"Content-Type", "application/json"}};
  request.body = body;
  request.timeout_seconds = 30;
  return transport.perform(request);
}

}  // namespace

void make_test_ca(const fs::path& folder) {
  const std::string script = fs::path(OV_SOURCE_DIR) / "tools" / "study_server" / "make_test_ca.sh";
  // Both output streams are discarded, so a failure is known only by the exit status.
  const std::string command = "sh " + quoted(script) + " " + quoted(folder.string()) + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("make_test_ca.sh failed for " + folder.string());
}

StudyServer::StudyServer(const fs::path& folder, StudyServerOptions options)
    : folder_(folder), options_(std::move(options)) {
  fs::create_directories(folder_);
  make_test_ca(folder_ / "tls");
  const fs::path ports = folder_ / "ports.json";
  // A ports file left from an earlier run in this folder would end the wait below at once and give
  // old addresses.
  fs::remove(ports);
  std::vector<std::string> args = {OV_STUDY_SERVER,
                                   "--tls-dir", (folder_ / "tls").string(),
                                   "--ports-file", ports.string(),
                                   "--dump-expected", (folder_ / "expected.json").string(),
                                   "--seed", std::to_string(options_.seed),
                                   "--size", std::to_string(options_.size),
                                   "--user", options_.user,
                                   "--app-id", options_.app_id};
  args.insert(args.end(), options_.extra_args.begin(), options_.extra_args.end());
  auto argv = pointers(args);
  // Must stay alive until posix_spawn returns, because envp points into it.
  auto env_texts = child_environment(options_.password);
  auto envp = pointers(env_texts);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only the addresses line goes to stdout; the ports file has it too.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + std::string(OV_STUDY_SERVER));

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(ports)) {
    int status = 0;
    // WNOHANG makes this return 0 while the child runs. Once it has ended, this call has also
    // reaped it, so the pid is cleared before throwing.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("the study server stopped before listening");
    }
    if (std::chrono::steady_clock::now() > deadline) {
      // A constructor that throws never gets its destructor run, so the child has to be stopped
      // here.
      stop();
      throw std::runtime_error("the study server did not write its ports file in time");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  addresses_ = Json::parse(read_text_file(ports));
}

StudyServer::~StudyServer() { stop(); }

// Returns true only when this call ended the server and it exited with status 0. A death by
// signal, or a server already stopped, gives false.
bool StudyServer::stop() {
  if (pid_ <= 0) return false;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  // After waitpid the system may give this number to another process, so a second stop must not
  // signal it.
  pid_ = -1;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// An unknown service name throws, because at does not create missing members.
std::string StudyServer::address(std::string_view service) const {
  return addresses_.at(std::string(service)).get<std::string>();
}

// Reads the file again at each call and needs no running server, only the folder.
Json StudyServer::expected() const { return Json::parse(read_text_file(folder_ / "expected.json")); }

// Any status but 200 becomes an exception that quotes the change and the server's answer, so a
// mistyped rule cannot go unnoticed.
Json StudyServer::control(const Json& change) const {
  auto response = control_request(address("rc"), ca_bundle().string(), "POST", "/__control", change.dump());
  if (response.status != 200) {
    throw std::runtime_error("the study server refused " + change.dump() + ": " + response.body);
  }
  return Json::parse(response.body);
}

Json StudyServer::requests() const {
  auto response = control_request(address("rc"), ca_bundle().string(), "GET", "/__requests", "");
  if (response.status != 200) throw std::runtime_error("GET /__requests gave status " + std::to_string(response.status));
  return Json::parse(response.body);
}

void StudyServer::clear_requests() const {
  auto response = control_request(address("rc"), ca_bundle().string(), "POST", "/__requests/clear", "{}");
  if (response.status != 200) throw std::runtime_error("cannot clear the recorded requests");
}

// Copies the current addresses, so the settings serve only while this server runs. The password is
// not among them.
Settings settings_for(const StudyServer& server) {
  Settings settings;
  settings.IAM_URL = server.address("iam");
  settings.RC_URL = server.address("rc");
  settings.GDD_URL = server.address("gdd");
  settings.RC_APP_ID = server.options().app_id;
  settings.RC_ORVANEL_PROTOCOL_ID = "orvanel-2023-01";
  settings.DEFAULT_USER_NAME = server.options().user;
  settings.CA_BUNDLE = server.ca_bundle().string();
  return settings;
}

// Compares the whole path, not a prefix, and keeps the recorded order. An entry without a path
// counts as empty.
std::vector<Json> requests_to(const Json& recorded, std::string_view path) {
  std::vector<Json> out;
  for (const Json& r : recorded) {
    if (r.value("path", "") == path) out.push_back(r);
  }
  return out;
}

// The recorded body is a string inside the JSON, so it is parsed a second time. A body that is not
// a JSON object gives an empty list. The result shows the sent order only because Json keeps
// members as they came.
std::vector<std::string> body_member_order(const Json& recorded_request) {
  std::vector<std::string> names;
  Json body = Json::parse(recorded_request.value("body", ""), nullptr, false);
  if (!body.is_object()) return names;
  for (const auto& [name, value] : body.items()) names.push_back(name);
  return names;
}

// Letter case is ignored, as HTTP header names require. The marker for a missing header differs
// from an empty string, so a header sent without a value can be told apart.
std::string recorded_header(const Json& recorded_request, std::string_view name) {
  if (!recorded_request.contains("headers")) return "<absent>";
  for (const auto& [key, value] : recorded_request["headers"].items()) {
    if (ascii_equals_ignoring_case(key, name)) {
      return value.is_string() ? value.get<std::string>() : value.dump();
    }
  }
  return "<absent>";
}

}  // namespace ov::test
