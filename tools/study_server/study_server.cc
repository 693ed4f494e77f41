/*
 * Serves a generated study over HTTPS from three loopback servers named "iam", "rc" and "gdd",
 * which share one study, one token store and one ControlState. A service request is recorded
 * before routing, then passes through the wrapper made by route(), which applies injected faults,
 * runs the handler and may damage a successful answer; the logger finally notes the status.
 * Thread-local variables tie these steps together, which works because one worker thread carries a
 * request through all of them. A client logs in on "iam", trades that identity token for an access
 * and refresh pair on "rc", and sends the access token with its data calls. Paths starting with
 * "/__" steer and inspect the server and stay outside recording and faults.
 */
#include "study_server.h"

#include "answer_damage.h"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <cstdio>
#include <stdexcept>

#include <httplib.h>
#include <openssl/ssl.h>

#include "platform/text/ascii.h"

namespace ov::study {
namespace {

using httplib::Request;
using httplib::Response;

// The sequence number of the recorded request this thread is answering, so
// the logger (called once the response is written) can note its status.
thread_local std::uint64_t t_current_seq = 0;
// Set by a Drop fault so that the verbose log prints "dropped" instead of a status the client
// never received. The logger clears it.
thread_local bool t_dropped = false;
// The damage rule that hit the request being handled, applied to its answer.
thread_local std::optional<FaultRule> t_damage;

const char* kJson = "application/json; charset=utf-8";

void send_json(Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(), kJson);
}

// A status missing from the table still gets a complete body, with "Error" as its reason: 429
// would give statusCode 429 and error "Error".
void send_error(Response& res, int status, const std::string& message) {
  static const std::map<int, const char*> reasons = {{400, "Bad Request"}, {401, "Unauthorized"}, {403, "Forbidden"},
                                                     {404, "Not Found"},   {500, "Internal Server Error"},
                                                     {502, "Bad Gateway"}, {503, "Service Unavailable"}};
  auto it = reasons.find(status);
  send_json(res, status, Json{{"statusCode", status}, {"message", message}, {"error", it == reasons.end() ? "Error" : it->second}});
}

// The request body as a JSON object, or an answer 400 and nothing.
std::optional<Json> object_body(const Request& req, Response& res) {
  // With exceptions turned off, a parse failure comes back as a discarded value. An empty body
  // fails this way, and valid JSON that is not an object, such as [] or 5, is refused by the
  // second test.
  Json body = Json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    send_error(res, 400, "Request body must be a JSON object");
    return std::nullopt;
  }
  return body;
}

// An absent member and one of another type both read as empty text, so callers need a single
// comparison: {"userId": 5} is handled like a body without userId.
std::string text_of(const Json& body, const char* key) {
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The prefix is seven characters long and matched with its exact case. "Bearer abc" gives "abc",
// while a header holding the prefix alone gives nothing.
std::optional<std::string> bearer_token(const Request& req) {
  const std::string h = req.get_header_value("Authorization");
  if (h.rfind("Bearer ", 0) != 0 || h.size() == 7) return std::nullopt;
  return h.substr(7);
}

// httplib adds these entries to the request's headers itself. Leaving them out keeps the recording
// to what the client sent.
bool is_server_added_header(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// Nine digits at most keep std::stoi inside the range of int, as 999999999 is below 2147483647.
// "0", "-1", "+5" and empty text give nothing; "007" gives 7.
std::optional<int> positive_number(const std::string& text) {
  if (text.empty() || text.size() > 9 || !all_ascii_digits(text)) return std::nullopt;
  const int n = std::stoi(text);
  return n > 0 ? std::optional<int>(n) : std::nullopt;
}

// Default body of a NotJson fault whose rule brings none.
const char* kBadGatewayPage =
    "<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n<center><h1>502 Bad Gateway</h1></center>\r\n"
    "<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n";

// Must agree with the route pattern in install_laboratory, because request_by_tube measures the
// raw target against it.
const char* kTubePrefix = "/api/requests/by-tube-id/";

}  // namespace

// One listening server with its thread. wanted_port 0 asks for any free port, and port holds the
// one really bound. The thread uses the server object, so it has to be joined before the Service
// is destroyed.
struct StudyServer::Service {
  std::string name;
  int wanted_port = 0;
  int port = 0;
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;
};

// The user id is drawn once and kept for the life of this object, so the id that login reports is
// still the one its identity token was issued for when config_token compares them.
StudyServer::StudyServer(const Study& study, ServerOptions options, ControlState& control)
    : study_(study), options_(std::move(options)), control_(control), user_id_(random_token().substr(0, 24)) {}

StudyServer::~StudyServer() { stop(); }

// Works in two passes: first create, configure and bind all three servers, then start their
// threads. A bad certificate or a busy port therefore throws before any thread runs, and the real
// port numbers are known before the first request is answered.
void StudyServer::start() {
  const std::pair<const char*, int> wanted[] = {{"iam", options_.iam_port}, {"rc", options_.rc_port}, {"gdd", options_.gdd_port}};
  for (const auto& [name, port] : wanted) {
    auto s = std::make_unique<Service>();
    s->name = name;
    s->wanted_port = port;
    s->server = std::make_unique<httplib::SSLServer>(options_.cert_file.c_str(), options_.key_file.c_str());
    if (!s->server->is_valid())
      throw std::runtime_error("cannot load the certificate " + options_.cert_file + " or its key " + options_.key_file);
    // Each service gets the common hooks but only its own routes. A path that belongs to another
    // service is still recorded, then ends as httplib's own 404 without reaching the fault rules.
    install_common(*s);
    if (s->name == "iam") install_identity(*s);
    if (s->name == "rc") install_clinical_research(*s);
    if (s->name == "gdd") install_laboratory(*s);
    // Loopback only: this is a test tool and must never be reachable from elsewhere.
    if (port == 0) s->port = s->server->bind_to_any_port("127.0.0.1");
    else s->port = s->server->bind_to_port("127.0.0.1", port) ? port : -1;
    // Both ways of binding report failure as -1, so one test covers them.
    if (s->port <= 0) throw std::runtime_error(std::string("cannot bind 127.0.0.1:") + std::to_string(port) + " for " + name);
    services_.push_back(std::move(s));
  }
  for (auto& s : services_) {
    // The thread captures the raw server pointer, not the loop variable. The pointer stays good
    // because stop() joins the thread before the services are cleared.
    httplib::SSLServer* server = s->server.get();
    s->thread = std::thread([server] { server->listen_after_bind(); });
  }
}

// The order is fixed: stop the server so that listen_after_bind returns, join its thread, and only
// then destroy the objects. A second call finds an empty list and does nothing, so an explicit
// stop() followed by the destructor is fine.
void StudyServer::stop() {
  for (auto& s : services_) {
    if (s->server) s->server->stop();
    if (s->thread.joinable()) s->thread.join();
  }
  services_.clear();
}

// Built from the bound ports, so a service configured with port 0 shows the port it received. The
// object is empty before start() and after stop().
Json StudyServer::addresses() const {
  Json out = Json::object();
  for (const auto& s : services_) out[s->name] = "https://127.0.0.1:" + std::to_string(s->port);
  return out;
}

void StudyServer::install_common(Service& service) {
  httplib::SSLServer& server = *service.server;
  // Zero or a negative option still gives one worker. The factory below keeps its own copy of the
  // number because httplib calls it when listening begins, after this method has returned, and
  // httplib takes ownership of the pool.
  const int threads = std::max(1, options_.threads);
  server.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
  // The client closes every connection itself; keep-alive would only hold threads.
  server.set_keep_alive_max_count(1);
  const std::string name = service.name;
  // before_routing returns false on each of its paths, so requests go on to routing; the hook is
  // there to record them. Returning true would end the request without running a handler.
  server.set_pre_routing_handler([this, name](const Request& req, Response&) {
    return before_routing(name, req) ? httplib::Server::HandlerResponse::Handled
                                          : httplib::Server::HandlerResponse::Unhandled;
  });
  const bool verbose = options_.verbose;
  server.set_logger([this, name, verbose](const Request& req, const Response& res) {
    // The number is 0 for "/__" requests and for dropped ones, whose outcome is already noted and
    // must not be replaced by res.status.
    if (t_current_seq != 0) control_.set_outcome(t_current_seq, res.status);
    t_current_seq = 0;
    // Method, path and status only: headers and bodies carry the tokens and the password.
    if (verbose && t_dropped) std::fprintf(stderr, "%s %s %s dropped\n", name.c_str(), req.method.c_str(), req.path.c_str());
    else if (verbose) std::fprintf(stderr, "%s %s %s %d\n", name.c_str(), req.method.c_str(), req.path.c_str(), res.status);
    t_dropped = false;
  });
  // These handlers are registered directly and not through route(), so no fault rule can hit them
  // and no token is needed. Each of the three services offers them, acting on the same
  // ControlState.
  server.Post("/__control", [this](const Request& req, Response& res) { control(req, res); });
  server.Get("/__control", [this](const Request&, Response& res) { send_json(res, 200, control_.describe()); });
  server.Get("/__requests", [this](const Request&, Response& res) { send_json(res, 200, control_.recorded_requests()); });
  server.Post("/__requests/clear", [this](const Request&, Response& res) {
    control_.clear_requests();
    send_json(res, 200, Json{{"cleared", true}});
  });
}

// Worker threads serve one request after another, so state left by the previous one is cleared
// first. Without the reset, a damage rule from an earlier request could spoil the answer to this
// one.
bool StudyServer::before_routing(const std::string& service, const Request& req) {
  t_current_seq = 0;
  t_dropped = false;
  t_damage.reset();
  if (req.path.rfind("/__", 0) == 0) return false;
  RecordedRequest r;
  r.service = service;
  r.method = req.method;
  r.path = req.path;
  r.target = req.target;
  // The target keeps the text as sent, query included, whereas path is already decoded. For
  // "/api/inclusions/search?limit=10&page=2" the recorded query is "limit=10&page=2".
  const auto q = req.target.find('?');
  if (q != std::string::npos) r.query = req.target.substr(q + 1);
  for (const auto& [name, value] : req.headers)
    if (!is_server_added_header(name)) r.headers.emplace_back(name, value);
  r.remote = req.remote_addr + ":" + std::to_string(req.remote_port);
  // True when the connection resumed an earlier TLS session instead of making a full handshake.
  r.tls_resumed = req.ssl && SSL_session_reused(const_cast<SSL*>(req.ssl)) == 1;
  t_current_seq = control_.record(std::move(r));
  return false;
}

// Faults apply once the body has been read (the library reads it after the
// pre-routing step), so that the recording holds it even for a dropped call.
bool StudyServer::apply_faults(const std::string& service, const Request& req, Response& res) {
  // Returning true means the exchange is settled and the handler must not run; false lets the
  // handler answer, possibly after a delay or with damage still to come.
  const std::uint64_t seq = t_current_seq;
  control_.set_body(seq, req.body);
  const Decision d = control_.decide(service, req.method, req.path);
  // The delay comes first and does not depend on a fault, so it also holds back an answer that is
  // dropped or replaced afterwards.
  if (d.latency_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(d.latency_ms));
  if (!d.fault) return false;
  const FaultRule& f = *d.fault;
  // Headers of the rule are added whatever its action is; with Damage or Latency they accompany
  // the handler's own answer.
  for (const auto& [name, value] : f.headers) res.set_header(name, value);
  switch (f.action) {
    case FaultAction::Drop:
      // Close the exchange without a byte of response: the write that
      // follows fails and the library closes the socket.
      if (req.ssl) ::shutdown(SSL_get_fd(req.ssl), SHUT_RDWR);
      control_.set_outcome(seq, 0, "drop");
      // Clearing the number keeps the logger, which runs even though nothing could be sent, from
      // overwriting the outcome 0.
      t_current_seq = 0;
      t_dropped = true;
      return true;
    case FaultAction::NotJson:
      res.status = f.status;
      res.set_content(f.body.empty() ? kBadGatewayPage : f.body, f.content_type);
      control_.set_outcome(seq, f.status, "not_json");
      return true;
    // Differs from NotJson in the default body, an empty JSON object instead of the HTML page, and
    // in the outcome label.
    case FaultAction::Respond:
      res.status = f.status;
      res.set_content(f.body.empty() ? "{}" : f.body, f.content_type);
      control_.set_outcome(seq, f.status, "respond");
      return true;
    case FaultAction::Status:
      // Without a body of its own, the rule answers in the same JSON shape as the service's real
      // errors.
      if (f.body.empty()) send_error(res, f.status, "Injected failure");
      else {
        res.status = f.status;
        res.set_content(f.body, f.content_type);
      }
      control_.set_outcome(seq, f.status, "status");
      return true;
    case FaultAction::Damage:
      t_damage = f;  // the handler answers first
      // The 200 is provisional: the logger later stores the real status, for example 401 when the
      // handler refuses the token.
      control_.set_outcome(seq, 200, "damage");
      return false;
    case FaultAction::Latency: break;
  }
  return false;
}

// On failure the 401 is already written to res, so handlers just return. An expired token and an
// unknown one differ only in the message.
bool StudyServer::authorize(const Request& req, Response& res) {
  const auto token = bearer_token(req);
  if (!token) {
    send_error(res, 401, "Unauthorized");
    return false;
  }
  switch (tokens_.use_access_token(*token, control_.token_max_uses())) {
    case AccessCheck::Valid: return true;
    case AccessCheck::Expired: send_error(res, 401, "Token expired"); return false;
    case AccessCheck::Unknown: send_error(res, 401, "Unauthorized"); return false;
  }
  return false;
}

void StudyServer::control(const Request& req, Response& res) {
  const Json doc = Json::parse(req.body, nullptr, false);
  if (doc.is_discarded()) {
    send_error(res, 400, "control body is not JSON");
    return;
  }
  // A refused document is answered with 400 before the token switches below are looked at, so it
  // leaves the tokens as they were.
  try {
    control_.apply(doc);
  } catch (const ControlError& e) {
    send_error(res, 400, e.what());
    return;
  }
  if (doc.value("expire_tokens", false)) tokens_.expire_all_access_tokens();
  if (doc.value("forget_tokens", false)) tokens_.forget_all();
  send_json(res, 200, control_.describe());
}

// ---- Identity service ----

void StudyServer::route(Service& service, const char* method, const char* pattern, Handler handler) {
  // The wrapper is kept by the server long after this call, so it holds copies of the service name
  // and the handler pointer.
  auto wrapped = [this, name = service.name, handler](const Request& req, Response& res) {
    if (apply_faults(name, req, res)) return;
    (this->*handler)(req, res);
    // Only a 200 answer is damaged; errors such as 400 or 401 reach the client whole.
    if (t_damage && res.status == 200) {
      // Mixing the rule's seed with the target and body gives the same damage seed when a request
      // is repeated in the same run, while page 1 and page 2 of a search normally get different
      // ones. std::hash promises equal results only within one run of the program.
      DamageOptions damage{t_damage->seed ^ std::hash<std::string>()(req.target + req.body), t_damage->keep,
                           t_damage->deep_levels, t_damage->share};
      // The length may change here because httplib works out Content-Length later, when it writes
      // the response.
      res.body = damaged_answer(res.body, damage);
    }
  };
  if (std::string(method) == "GET") service.server->Get(pattern, wrapped);
  else service.server->Post(pattern, wrapped);
}

void StudyServer::install_identity(Service& service) {
  route(service, "POST", "/api/auth/kelvora-pro/login", &StudyServer::login);
}

void StudyServer::login(const Request& req, Response& res) {
  const auto body = object_body(req, res);
  if (!body) return;
  // An empty configured password refuses each login. Without that last condition, a body lacking
  // the password would read as empty text and match it.
  if (text_of(*body, "username") != options_.user || text_of(*body, "password") != options_.password ||
      options_.password.empty()) {
    send_error(res, 401, "Identifiant ou mot de passe incorrect");
    return;
  }
  send_json(res, 200,
            Json{{"access_token", tokens_.issue_identity_token(user_id_)},
                 {"token_type", "Bearer"},
                 {"expires_in", 3600},
                 {"userId", user_id_},
                 {"user", {{"username", options_.user}, {"firstName", "Démo"}, {"lastName", "Opératrice"}, {"roles", {"investigator"}}}}});
}

// ---- Clinical-research service ----

void StudyServer::install_clinical_research(Service& service) {
  // The first two routes deal with tokens and check the bearer header themselves; the handlers of
  // the other five start with authorize().
  route(service, "POST", "/api/auth/config-token", &StudyServer::config_token);
  route(service, "POST", "/api/auth/refreshToken", &StudyServer::refresh_token);
  route(service, "GET", "/api/inclusions/getAllOrganizations", &StudyServer::organizations);
  route(service, "POST", "/api/inclusions/inclusion-statistics", &StudyServer::statistics);
  route(service, "POST", "/api/inclusions/search", &StudyServer::search_inclusions);
  route(service, "POST", "/api/records/byPatient", &StudyServer::record_by_patient);
  route(service, "POST", "/api/surveys/filter/with-answers", &StudyServer::questionnaires);
}

static Json pair_json(const TokenPair& pair) {
  return Json{{"access_token", pair.access_token}, {"refresh_token", pair.refresh_token}, {"token_type", "Bearer"}, {"expires_in", 900}};
}

// Trades an identity token for an access and refresh pair. The checks run in a fixed order: token
// (401), body (400), user and application (403), userAgent (400). A request with several errors
// reports the first, and a pair is issued only after all have passed.
void StudyServer::config_token(const Request& req, Response& res) {
  const auto token = bearer_token(req);
  const auto user = token ? tokens_.identity_user(*token) : std::nullopt;
  if (!user) {
    send_error(res, 401, "Unauthorized");
    return;
  }
  const auto body = object_body(req, res);
  if (!body) return;
  if (text_of(*body, "userId") != *user) {
    send_error(res, 403, "User does not match the identity token");
    return;
  }
  if (text_of(*body, "clientId") != options_.app_id) {
    send_error(res, 403, "Unknown application");
    return;
  }
  if (text_of(*body, "userAgent").empty()) {
    send_error(res, 400, "userAgent is required");
    return;
  }
  send_json(res, 200, pair_json(tokens_.issue_pair(*user)));
}

void StudyServer::refresh_token(const Request& req, Response& res) {
  const auto token = bearer_token(req);
  // This asks only whether the access token was issued here, not authorize(), so the call does not
  // pass through use_access_token and its limit on uses.
  if (!token || !tokens_.is_issued_access_token(*token)) {
    send_error(res, 401, "Unauthorized");
    return;
  }
  const auto body = object_body(req, res);
  if (!body) return;
  const auto pair = tokens_.refresh(text_of(*body, "refresh_token"));
  if (!pair) {
    send_error(res, 401, "Invalid refresh token");
    return;
  }
  send_json(res, 200, pair_json(*pair));
}

void StudyServer::organizations(const Request& req, Response& res) {
  if (!authorize(req, res)) return;
  Json list = Json::array();
  for (const Organization& o : study_.organizations) list.push_back(organization_json(o));
  send_json(res, 200, list);
}

void StudyServer::statistics(const Request& req, Response& res) {
  if (!authorize(req, res)) return;
  const auto body = object_body(req, res);
  if (!body) return;
  if (text_of(*body, "protocolId") != study_.options.protocol_id) {
    send_error(res, 400, "Unknown protocol");
    return;
  }
  if (!body->contains("excludedCenters") || !(*body)["excludedCenters"].is_array()) {
    send_error(res, 400, "excludedCenters must be a list");
    return;
  }
  const std::string center = text_of(*body, "center");
  auto it = study_.organization_by_id.find(center);
  Json response;
  // An unknown centre is not an error: the answer is 200 with all counters at zero and no last
  // date.
  if (it == study_.organization_by_id.end()) {
    response = Json{{"protocolId", study_.options.protocol_id}, {"center", center},
                    {"statistic", {{"totalInclusions", 0}, {"preIncluded", 0}, {"included", 0}, {"prematurelyTerminated", 0}, {"notIncluded", 0}, {"lastPreInclusionDate", nullptr}}}};
  } else {
    response = statistics_response_json(study_, it->second);
  }
  // The override is held in a local variable because items() refers to the object it walks and
  // would outlive a temporary.
  const Json over = control_.statistics_override(center);
  // Overrides also apply to the zero answer of an unknown centre. With {"included": null,
  // "totalInclusions": 5} the first counter disappears and the second becomes 5.
  for (const auto& [key, value] : over.items()) {
    if (value.is_null()) response["statistic"].erase(key);   // a counter the service leaves out
    else response["statistic"][key] = value;
  }
  send_json(res, 200, response);
}

void StudyServer::search_inclusions(const Request& req, Response& res) {
  if (!authorize(req, res)) return;
  // An absent parameter takes its default, 10 per page and page 1. One that is present but empty
  // or malformed is refused instead.
  const auto limit = req.has_param("limit") ? positive_number(req.get_param_value("limit")) : std::optional<int>(10);
  const auto page = req.has_param("page") ? positive_number(req.get_param_value("page")) : std::optional<int>(1);
  if (!limit || !page) {
    send_error(res, 400, "limit and page must be positive whole numbers");
    return;
  }
  const auto body = object_body(req, res);
  if (!body) return;
  if (text_of(*body, "protocolId") != study_.options.protocol_id) {
    send_error(res, 400, "Unknown protocol");
    return;
  }
  const std::string keywords = text_of(*body, "keywords");
  std::vector<const Patient*> matching;
  // An unknown centre leaves the list empty, giving total 0 and totalPages 0. Keywords match as a
  // case-sensitive part of the pseudo or the last name.
  if (const Organization* o = study_.find_organization(text_of(*body, "center"))) {
    for (std::size_t i : o->patients) {
      const Patient& p = study_.patients[i];
      if (keywords.empty() || p.pseudo.find(keywords) != std::string::npos || p.last_name.find(keywords) != std::string::npos)
        matching.push_back(&p);
    }
  }
  // Limit and page may each reach 999999999, so the product needs long long; in int it would
  // overflow.
  const long long first = static_cast<long long>(*page - 1) * *limit;
  Json data = Json::array();
  // With 25 matches, limit 10 and page 3, k runs from 20 to 24 and totalPages is (25 + 9) / 10 =
  // 3. A page past the end returns an empty list with the true total.
  for (long long k = first; k < first + *limit && k < static_cast<long long>(matching.size()); ++k)
    data.push_back(inclusion_json(study_, *matching[static_cast<std::size_t>(k)]));
  const long long total = static_cast<long long>(matching.size());
  send_json(res, 200,
            Json{{"data", data}, {"total", total}, {"page", *page}, {"limit", *limit}, {"totalPages", (total + *limit - 1) / *limit}});
}

void StudyServer::record_by_patient(const Request& req, Response& res) {
  if (!authorize(req, res)) return;
  const auto body = object_body(req, res);
  if (!body) return;
  const Patient* p = study_.find_patient(text_of(*body, "patientId"));
  // The centre must be the patient's own. A wrong centre gets the same 404 as an unknown patient,
  // and the null test has to come first because p is read right after it.
  if (!p || study_.organizations[p->organization].id != text_of(*body, "center")) {
    send_error(res, 404, "Record not found");
    return;
  }
  send_json(res, 200, record_response_json(study_, *p));
}

void StudyServer::questionnaires(const Request& req, Response& res) {
  if (!authorize(req, res)) return;
  const auto body = object_body(req, res);
  if (!body) return;
  const Patient* p = study_.find_patient(text_of(*body, "subject"));
  // Unlike the record, an unknown patient or another context is answered with 200 and an empty
  // list.
  if (!p || text_of(*body, "context") != "clinic_research") {
    send_json(res, 200, Json::array());
    return;
  }
  const Json blocked = body->contains("blockedQcmVersions") ? (*body)["blockedQcmVersions"] : Json(nullptr);
  send_json(res, 200, questionnaires_response_json(study_, *p, blocked));
}

// ---- Laboratory service ----

void StudyServer::install_laboratory(Service& service) {
  // The pattern also accepts slashes because httplib matches the decoded path, where an encoded
  // slash has already become a plain one. Telling the two apart is left to request_by_tube.
  route(service, "GET", R"(/api/requests/by-tube-id/(.+))", &StudyServer::request_by_tube);
}

void StudyServer::request_by_tube(const Request& req, Response& res) {
  if (!authorize(req, res)) return;
  // Routing is by path segment: an unencoded slash in the tube identifier
  // leads to a path that does not exist.
  const std::string raw = req.target.substr(0, req.target.find('?'));
  // The raw target is still encoded, which makes the difference visible: "AB%2F12" passes and is
  // looked up as "AB/12", while "AB/12" sent as such gets the 404.
  if (raw.rfind(kTubePrefix, 0) != 0 || raw.find('/', std::string(kTubePrefix).size()) != std::string::npos) {
    send_error(res, 404, "Cannot GET " + raw);
    return;
  }
  const std::string tube = req.matches[1];
  if (const Patient* p = study_.find_patient_by_tube(tube)) {
    send_json(res, 200, laboratory_request_json(study_, *p));
    return;
  }
  // The control state chooses how an unknown tube looks to the client: a 404, a 200 with an empty
  // object, or for any other mode a 200 with JSON null.
  const std::string mode = control_.missing_request_mode();
  if (mode == "404") send_error(res, 404, "Request not found");
  else if (mode == "empty") send_json(res, 200, Json::object());
  else send_json(res, 200, Json(nullptr));
}

}  // namespace ov::study
