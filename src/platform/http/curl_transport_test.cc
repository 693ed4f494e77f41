// The real transport against a TLS server on the loopback interface, with
// throw-away certificates made by openssl for each run.
// Debian ships cpp-httplib as a library built with these features; the
// header must see the same ones.
#define CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_ZLIB_SUPPORT
#define CPPHTTPLIB_BROTLI_SUPPORT
#include <httplib.h>

#include "platform/http/curl_transport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/http/http_client.h"
#include "platform/http/http_failures.h"
#include "platform/testing/scratch_dir.h"

namespace ov::http {
namespace {

namespace fs = std::filesystem;

// A self-signed certificate (its own authority) for `subject_alt_name`.
void make_certificate(const fs::path& dir, const std::string& name, const std::string& subject_alt_name) {
  std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                        " -subj /CN=ov-test -addext subjectAltName=" + subject_alt_name +
                        " -keyout " + (dir / (name + ".key")).string() + " -out " + (dir / (name + ".pem")).string() +
                        " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

struct Seen {
  std::mutex lock;
  std::vector<std::string> connection_headers;
  std::vector<int> remote_ports;
  std::vector<bool> resumed;
  int hello_calls = 0;
};

class E2eCurlTransportThreads : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* var : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(var);
    scratch.emplace();
    dir = scratch->path();
    make_certificate(dir, "server", "IP:127.0.0.1");
    make_certificate(dir, "stranger", "IP:127.0.0.1");
    make_certificate(dir, "elsewhere", "DNS:other.test");
  }
  static void TearDownTestSuite() { scratch.reset(); }

  void start(const std::string& cert) {
    server = std::make_unique<httplib::SSLServer>((dir / (cert + ".pem")).c_str(), (dir / (cert + ".key")).c_str());
    server->Get("/hello", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(seen.lock);
      ++seen.hello_calls;
      seen.connection_headers.push_back(req.get_header_value("Connection"));
      seen.remote_ports.push_back(req.remote_port);
      seen.resumed.push_back(req.ssl && SSL_session_reused(const_cast<SSL*>(req.ssl)) == 1);
      res.set_content(R"({"hello": "world"})", "application/json");
    });
    server->Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hello"); });
    server->Get("/stall", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5000));
      res.set_content("{}", "application/json");
    });
    // Data that keeps flowing for longer than the time-out, a piece every 300 ms.
    server->Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/json", [](size_t offset, httplib::DataSink& sink) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (offset >= 20) {
          sink.write("]", 1);
          sink.done();
          return true;
        }
        sink.write(offset == 0 ? "[1" : ",1", 2);
        return true;
      });
    });
    port = server->bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    listener = std::thread([this] { server->listen_after_bind(); });
    while (!server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  void TearDown() override {
    if (server) server->stop();
    if (listener.joinable()) listener.join();
  }

  std::string base() const { return "https://127.0.0.1:" + std::to_string(port); }

  HttpClient client_trusting(const std::string& bundle, bool resume = true) {
    CurlOptions options;
    options.ca_bundle = bundle.empty() ? "" : (dir / (bundle + ".pem")).string();
    options.resume_tls_sessions = resume;
    HttpClient client(std::make_unique<CurlTransport>(options));
    client.set_base_url(base());
    return client;
  }

  static inline std::optional<test::ScratchDir> scratch;  // the certificates, for the whole suite
  static inline fs::path dir;
  std::unique_ptr<httplib::SSLServer> server;
  std::thread listener;
  int port = 0;
  Seen seen;
};

TEST_F(E2eCurlTransportThreads, TrustedServerAnswersOverOneFreshConnectionPerRequest) {
  start("server");
  auto client = client_trusting("server");
  for (int i = 0; i < 3; ++i) {
    Response response = client.send("GET", "/hello", {}, {}, 5);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.reason, "OK");
    EXPECT_EQ(parse_json_body(response)["hello"], "world");
  }
  std::lock_guard lock(seen.lock);
  EXPECT_EQ(seen.connection_headers, (std::vector<std::string>{"close", "close", "close"}));
  ASSERT_EQ(seen.remote_ports.size(), 3u);
  EXPECT_NE(seen.remote_ports[0], seen.remote_ports[1]);
  EXPECT_NE(seen.remote_ports[1], seen.remote_ports[2]);
}

TEST_F(E2eCurlTransportThreads, UntrustedOrMisnamedCertificateIsATransportFailure) {
  struct Case {
    const char* server_cert;
    const char* bundle;
    const char* expected;
  };
  std::vector<Case> cases = {
      {"server", "stranger", "SSL certificate problem"},
      {"elsewhere", "elsewhere", "127.0.0.1"},  // trusted authority, wrong name
      {"server", "missing-bundle", "CA cert"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bundle);
    start(c.server_cert);
    auto client = client_trusting(c.bundle);
    try {
      client.send("GET", "/hello", {}, {}, 5);
      ADD_FAILURE() << "the request went through";
    } catch (const TransportFailure& e) {
      std::string message = e.what();
      EXPECT_NE(message.find(c.expected), std::string::npos) << message;
      EXPECT_NE(message.find("(url: " + base() + "/hello)"), std::string::npos) << message;
    }
    TearDown();
    server.reset();
  }
  std::lock_guard lock(seen.lock);
  EXPECT_EQ(seen.hello_calls, 0);
}

TEST_F(E2eCurlTransportThreads, RedirectIsReturnedNotFollowed) {
  start("server");
  auto client = client_trusting("server");
  Response response = client.send("GET", "/moved", {}, {}, 5);
  EXPECT_EQ(response.status, 302);
  EXPECT_THROW(raise_for_status(response), StatusFailure);
  std::lock_guard lock(seen.lock);
  EXPECT_EQ(seen.hello_calls, 0);
}

TEST_F(E2eCurlTransportThreads, TimeOutBoundsEachWaitNotTheWholeExchange) {
  start("server");
  auto client = client_trusting("server");
  auto started = std::chrono::steady_clock::now();
  // Uncompressed: a compressing server would hold the pieces back.
  // About 3.3 s in all, longer than the 2 s time-out, but never idle for 2 s
  // (generous margins: the test machine may be busy).
  Response flowing = client.send("GET", "/trickle", {{"Accept-Encoding", "identity"}}, {}, 2);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(3000));
  EXPECT_EQ(parse_json_body(flowing).size(), 10u);

  started = std::chrono::steady_clock::now();
  try {
    client.send("GET", "/stall", {}, {}, 2);
    ADD_FAILURE() << "a silent server did not time out";
  } catch (const TransportFailure& e) {
    EXPECT_NE(std::string(e.what()).find("Timeout was reached"), std::string::npos) << e.what();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(4500));
}

TEST_F(E2eCurlTransportThreads, StopRequestAbandonsAStalledExchange) {
  start("server");
  auto client = client_trusting("server");
  std::stop_source stop;
  std::jthread stopper([&stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop.request_stop();
  });
  auto started = std::chrono::steady_clock::now();
  // The server stays silent for 5 s and the time-out is 60 s: only the stop
  // request can end this early.
  EXPECT_THROW(client.send("GET", "/stall", {}, {}, 60, stop.get_token()), TransportFailure);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(4000));
}

TEST_F(E2eCurlTransportThreads, ConnectionRefusedIsATransportFailure) {
  auto client = client_trusting("server");
  client.set_base_url("https://127.0.0.1:1");
  try {
    client.send("POST", "/x", {}, "{}", 2);
    FAIL() << "expected TransportFailure";
  } catch (const TransportFailure& e) {
    EXPECT_NE(std::string(e.what()).find("Couldn't connect to server"), std::string::npos) << e.what();
  }
}

// A port that takes connections and never answers: the TLS handshake waits.
struct SilentListener {
  SilentListener() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, 4);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
  }
  ~SilentListener() { ::close(fd); }
  int fd = -1;
  int port = 0;
};

TEST_F(E2eCurlTransportThreads, ConnectionCheckVerifiesTheServerWithinItsTimeOutAndSendsNothing) {
  start("server");
  SilentListener silent;
  struct Case {
    std::string url;
    const char* bundle;
    const char* expected;  // empty: reachable
  };
  const Case cases[] = {
      {base(), "server", ""},
      {base() + "/api", "server", ""},
      {base(), "stranger", "SSL certificate problem"},
      {"https://127.0.0.1:1", "server", "Couldn't connect to server"},
      {"https://127.0.0.1:" + std::to_string(silent.port), "server", "Timeout was reached"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + " " + c.bundle);
    auto started = std::chrono::steady_clock::now();
    auto failure = connection_failure(c.url, CurlOptions{(dir / (std::string(c.bundle) + ".pem")).string()}, 1);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(3000));
    if (*c.expected == '\0') {
      EXPECT_FALSE(failure) << *failure;
    } else {
      ASSERT_TRUE(failure);
      EXPECT_NE(failure->find(c.expected), std::string::npos) << *failure;
    }
  }
  std::lock_guard lock(seen.lock);
  EXPECT_EQ(seen.hello_calls, 0);
}

TEST_F(E2eCurlTransportThreads, TlsSessionsAreResumedAcrossThreadsOnlyWhenShared) {
  start("server");
  for (bool resume : {true, false}) {
    SCOPED_TRACE(resume ? "shared sessions" : "no resumption");
    {
      std::lock_guard lock(seen.lock);
      seen.resumed.clear();
    }
    // Two requests on one thread, then one on each of two other threads,
    // each with its own client.
    auto first = client_trusting("server", resume);
    first.send("GET", "/hello", {}, {}, 5);
    first.send("GET", "/hello", {}, {}, 5);
    for (int i = 0; i < 2; ++i) {
      std::thread other([&] {
        auto client = client_trusting("server", resume);
        EXPECT_EQ(client.send("GET", "/hello", {}, {}, 5).status, 200);
      });
      other.join();
    }
    std::lock_guard lock(seen.lock);
    ASSERT_EQ(seen.resumed.size(), 4u);
    EXPECT_EQ(seen.resumed, (std::vector<bool>{false, resume, resume, resume}));
  }
}

}  // namespace
}  // namespace ov::http
