// ov_study_server: stand-in identity, clinical-research and laboratory
// services for tests and demonstrations. See README.md beside this file.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "platform/json/json_file.h"
#include "study_server.h"

namespace {

using ov::Json;
using namespace ov::study;

// A throw-away value for demonstrations, not a credential of any real system.
constexpr const char* kDemoPassword = "demo-orvanel";

const char* kUsage = R"(usage: ov_study_server --cert FILE --key FILE [options]

Stand-in identity ("iam"), clinical-research ("rc") and laboratory ("gdd")
services over HTTPS on 127.0.0.1, serving a generated study.

  --cert FILE, --key FILE   server certificate and key (see make_test_ca.sh)
  --tls-dir DIR             same as --cert DIR/server.crt --key DIR/server.key
  --iam-port N, --rc-port N, --gdd-port N
                            ports (default 0: any free port)
  --ports-file FILE         also write the addresses line to FILE
  --seed N                  study seed (default 1)
  --size N                  number of organizations (default 20)
  --max-centre-patients N   no centre with more patients than N (a balanced study)
  --one-centre-half         the first centre holds as many patients as all the others together
  --stats-mismatch N        organizations whose statistics disagree with their patients (default 0)
  --protocol-id ID          accepted protocol (default orvanel-2023-01)
  --user NAME               accepted user name (default demo.investigateur)
  --password TEXT           accepted password (default: a demo value; or env OV_STUDY_SERVER_PASSWORD)
  --app-id ID               accepted clientId of the token exchange (default ov-dashboard-demo)
  --latency-ms N            delay every request by N ms
  --fail-rate R             answer 503 to a share R (0..1) of the data requests
  --token-max-uses N        access tokens expire after N uses (401, then refresh)
  --missing-request MODE    unknown tube: null (default), empty or 404
  --rule JSON               add a fault rule (repeatable; see README.md)
  --threads N               threads per service (default 64)
  --record-limit N          requests kept for GET /__requests (default 200000)
  --dump-expected FILE      write the generated study as JSON
  --dump-samples FILE       write one example of each service object as JSON
  --no-serve                stop after writing the dumps
  --verbose                 one line per request on stderr (method, path, status)
)";

struct Arguments {
  ServerOptions server;
  StudyOptions study;
  Json control = Json::object();
  std::string ports_file;
  std::string dump_file;
  std::string samples_file;
  bool serve = true;
  std::size_t record_limit = 200000;
};

[[noreturn]] void usage_error(const std::string& message) {
  std::cerr << "ov_study_server: " << message << "\n\n" << kUsage;
  std::exit(2);
}

long long number_argument(const std::string& flag, const std::string& text, long long lo, long long hi) {
  try {
    std::size_t used = 0;
    const long long v = std::stoll(text, &used);
    if (used == text.size() && v >= lo && v <= hi) return v;
  } catch (const std::exception&) {
  }
  usage_error(flag + " expects a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
}

Arguments parse_arguments(int argc, char** argv) {
  Arguments a;
  a.server.password = kDemoPassword;
  if (const char* env = std::getenv("OV_STUDY_SERVER_PASSWORD"); env && *env) a.server.password = env;
  Json rules = Json::array();
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage_error(flag + " needs a value");
      return argv[++i];
    };
    auto port = [&]() { return static_cast<int>(number_argument(flag, value(), 0, 65535)); };
    if (flag == "--help" || flag == "-h") {
      std::cout << kUsage;
      std::exit(0);
    } else if (flag == "--cert") a.server.cert_file = value();
    else if (flag == "--key") a.server.key_file = value();
    else if (flag == "--tls-dir") {
      const std::string dir = value();
      a.server.cert_file = dir + "/server.crt";
      a.server.key_file = dir + "/server.key";
    } else if (flag == "--iam-port") a.server.iam_port = port();
    else if (flag == "--rc-port") a.server.rc_port = port();
    else if (flag == "--gdd-port") a.server.gdd_port = port();
    else if (flag == "--ports-file") a.ports_file = value();
    else if (flag == "--seed") a.study.seed = static_cast<std::uint64_t>(number_argument(flag, value(), 0, INT64_MAX));
    else if (flag == "--size") a.study.size = static_cast<int>(number_argument(flag, value(), 0, 2000));
    else if (flag == "--max-centre-patients") a.study.max_centre_patients = static_cast<int>(number_argument(flag, value(), 1, 100000));
    else if (flag == "--one-centre-half") a.study.one_centre_holds_half = true;
    else if (flag == "--stats-mismatch") a.study.stats_mismatch = static_cast<int>(number_argument(flag, value(), 0, 2000));
    else if (flag == "--protocol-id") a.study.protocol_id = value();
    else if (flag == "--user") a.server.user = value();
    else if (flag == "--password") a.server.password = value();
    else if (flag == "--app-id") a.server.app_id = value();
    else if (flag == "--latency-ms") a.control["latency_ms"] = number_argument(flag, value(), 0, 600000);
    else if (flag == "--token-max-uses") a.control["token_max_uses"] = number_argument(flag, value(), 0, 1000000000);
    else if (flag == "--missing-request") a.control["missing_request"] = value();
    else if (flag == "--fail-rate") {
      double rate = -1;
      try {
        rate = std::stod(value());
      } catch (const std::exception&) {
      }
      if (!(rate >= 0 && rate <= 1)) usage_error("--fail-rate expects a number from 0 to 1");
      // Data requests only: failing the login would stop a run before it starts.
      rules.push_back(Json{{"endpoint", "/api/inclusions"}, {"status", 503}, {"rate", rate}});
      rules.push_back(Json{{"endpoint", "/api/records"}, {"status", 503}, {"rate", rate}});
      rules.push_back(Json{{"endpoint", "/api/surveys"}, {"status", 503}, {"rate", rate}});
      rules.push_back(Json{{"endpoint", "/api/requests"}, {"status", 503}, {"rate", rate}});
    } else if (flag == "--rule") {
      Json rule = Json::parse(value(), nullptr, false);
      if (rule.is_discarded()) usage_error("--rule expects a JSON object");
      rules.push_back(rule);
    } else if (flag == "--threads") a.server.threads = static_cast<int>(number_argument(flag, value(), 1, 1024));
    else if (flag == "--record-limit") a.record_limit = static_cast<std::size_t>(number_argument(flag, value(), 0, 100000000));
    else if (flag == "--dump-expected") a.dump_file = value();
    else if (flag == "--dump-samples") a.samples_file = value();
    else if (flag == "--no-serve") a.serve = false;
    else if (flag == "--verbose") a.server.verbose = true;
    else usage_error("unknown option " + flag);
  }
  if (!rules.empty()) a.control["rules"] = rules;
  if (a.serve && (a.server.cert_file.empty() || a.server.key_file.empty())) usage_error("--cert and --key (or --tls-dir) are required");
  if (a.server.password.empty()) usage_error("the password must not be empty");
  return a;
}

// The addresses line, spaced like Python's json.dumps so scripts of either
// kind read it alike.
std::string addresses_line(const Json& addresses) {
  std::string line = "{";
  for (auto it = addresses.begin(); it != addresses.end(); ++it) {
    if (it != addresses.begin()) line += ", ";
    line += Json(it.key()).dump() + ": " + it.value().dump();
  }
  return line + "}";
}

}  // namespace

int main(int argc, char** argv) {
  const Arguments args = parse_arguments(argc, argv);
  Study study = generate_study(args.study);
  try {
    if (!args.dump_file.empty()) ov::write_json_file(args.dump_file, expected_dump(study));
    if (!args.samples_file.empty()) ov::write_json_file(args.samples_file, sample_documents(study));
  } catch (const std::exception& e) {
    std::cerr << "ov_study_server: " << e.what() << "\n";
    return 1;
  }
  if (!args.serve) return 0;

  ControlState control(args.study.seed, args.record_limit);
  try {
    control.apply(args.control);
  } catch (const ControlError& e) {
    usage_error(e.what());
  }

  // Signals are taken by sigwait below; the server threads inherit the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // A dropped connection makes the next write fail; that must not kill the process.
  std::signal(SIGPIPE, SIG_IGN);

  StudyServer server(study, args.server, control);
  try {
    server.start();
    const std::string line = addresses_line(server.addresses());
    if (!args.ports_file.empty()) ov::write_file_atomically(args.ports_file, line + "\n");
    std::cout << line << std::endl;
  } catch (const std::exception& e) {
    std::cerr << "ov_study_server: " << e.what() << "\n";
    return 1;
  }
  int received = 0;
  sigwait(&stop_signals, &received);
  server.stop();
  return 0;
}
