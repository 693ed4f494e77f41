// Requests per second of the HTTP transport against a loopback server at
// zero latency, from N threads, one new connection per request (as the
// dashboard sends them): plain HTTP, HTTPS with a full handshake every
// time, and HTTPS with TLS sessions resumed across connections and threads.
//
// CPU time is measured per thread (user + system), split between the client
// threads and the rest of the process (the server), and given per request.
// The difference against plain HTTP is the cost of TLS, almost all of it the
// handshake since the bodies are a few bytes.
//
// Built and run by bench/http_bench.sh; not a Google Benchmark program
// because it needs its own server.
#define CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_ZLIB_SUPPORT
#define CPPHTTPLIB_BROTLI_SUPPORT
#include <httplib.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/curl_transport.h"
#include "platform/http/http_client.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double cpu_seconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Figures {
  long requests = 0;
  long failures = 0;
  double wall = 0;
  double client_cpu = 0;
  double process_cpu = 0;
};

Figures run(const std::string& base, const std::string& bundle, bool resume, int threads, double seconds) {
  std::atomic<long> requests{0}, failures{0};
  std::vector<double> client_cpu(threads);
  std::vector<std::thread> workers;
  double process_before = cpu_seconds(RUSAGE_SELF);
  auto started = Clock::now();
  auto deadline = started + std::chrono::duration<double>(seconds);
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      double before = cpu_seconds(RUSAGE_THREAD);
      ov::http::CurlOptions options;
      options.ca_bundle = bundle;
      options.resume_tls_sessions = resume;
      ov::http::HttpClient client(std::make_unique<ov::http::CurlTransport>(options));
      client.set_base_url(base);
      while (Clock::now() < deadline) {
        try {
          if (client.send("GET", "/ping", {}, {}, 10).status == 200) ++requests;
          else ++failures;
        } catch (const std::exception&) {
          ++failures;
        }
      }
      client_cpu[t] = cpu_seconds(RUSAGE_THREAD) - before;
    });
  for (auto& w : workers) w.join();
  Figures f;
  f.wall = std::chrono::duration<double>(Clock::now() - started).count();
  f.process_cpu = cpu_seconds(RUSAGE_SELF) - process_before;
  for (double c : client_cpu) f.client_cpu += c;
  f.requests = requests;
  f.failures = failures;
  return f;
}

void report(const char* name, const Figures& f) {
  double n = std::max(1L, f.requests);
  std::printf("%-26s %9.0f req/s  client %7.1f us/req  server %7.1f us/req  total %7.1f us/req  (%ld ok, %ld failed)\n",
              name, f.requests / f.wall, 1e6 * f.client_cpu / n, 1e6 * (f.process_cpu - f.client_cpu) / n,
              1e6 * f.process_cpu / n, f.requests, f.failures);
}

template <class Server>
int start(Server& server, std::thread& listener) {
  server.Get("/ping", [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
  server.new_task_queue = [] { return new httplib::ThreadPool(16); };
  int port = server.bind_to_any_port("127.0.0.1");
  listener = std::thread([&server] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return port;
}

}  // namespace

int main(int argc, char** argv) {
  int threads = argc > 1 ? std::atoi(argv[1]) : 12;
  double seconds = argc > 2 ? std::atof(argv[2]) : 5;
  fs::path dir = fs::temp_directory_path() / ("ov_http_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
  std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1"
                        " -subj /CN=ov-bench -addext subjectAltName=IP:127.0.0.1 -keyout " + key + " -out " + cert +
                        " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "openssl could not make the test certificate\n");
    return 1;
  }
  for (const char* var : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(var);

  httplib::Server plain;
  httplib::SSLServer tls(cert.c_str(), key.c_str());
  std::thread plain_listener, tls_listener;
  int plain_port = start(plain, plain_listener);
  int tls_port = start(tls, tls_listener);
  std::string plain_base = "http://127.0.0.1:" + std::to_string(plain_port);
  std::string tls_base = "https://127.0.0.1:" + std::to_string(tls_port);

  std::printf("%d client threads, %.0f s per mode, one connection per request, %u cores\n", threads, seconds,
              std::thread::hardware_concurrency());
  run(tls_base, cert, true, threads, 0.5);  // warm-up
  Figures http = run(plain_base, "", false, threads, seconds);
  Figures full = run(tls_base, cert, false, threads, seconds);
  Figures resumed = run(tls_base, cert, true, threads, seconds);
  report("HTTP (no TLS)", http);
  report("HTTPS, full handshakes", full);
  report("HTTPS, sessions resumed", resumed);

  auto per_request = [](const Figures& f) { return f.process_cpu / std::max(1L, f.requests); };
  auto client_per_request = [](const Figures& f) { return f.client_cpu / std::max(1L, f.requests); };
  auto share = [&](const Figures& f, auto measure) {
    return 100.0 * std::max(0.0, measure(f) - measure(http)) / measure(f);
  };
  std::printf("CPU share of TLS (handshakes) per request, whole process: full %.0f%%, resumed %.0f%%\n",
              share(full, per_request), share(resumed, per_request));
  std::printf("CPU share of TLS (handshakes) per request, client threads: full %.0f%%, resumed %.0f%%\n",
              share(full, client_per_request), share(resumed, client_per_request));

  plain.stop();
  tls.stop();
  plain_listener.join();
  tls_listener.join();
  fs::remove_all(dir);
  return 0;
}
