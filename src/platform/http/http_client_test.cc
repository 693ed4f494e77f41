#include "platform/http/http_client.h"

#include <gtest/gtest.h>

#include "platform/http/fake_transport.h"
#include "platform/http/http_failures.h"
#include "platform/http/url_escape.h"

namespace ov::http {
namespace {

TEST(HttpClient, RequestGoesToBaseAddressWithDefaultHeadersFirst) {
  auto server = std::make_shared<FakeServer>();
  server->set_handler([](const Request&) { return fake_response(200, "{}"); });
  HttpClient client(std::make_unique<FakeTransport>(server));
  client.set_base_url("https://rc.test//");
  nlohmann::ordered_json body;
  body["zeta"] = 1;
  body["alpha"] = "é";
  client.send_json("POST", "/api/x?limit=1", {{"Authorization", "Bearer t"}}, &body, 20);
  client.set_base_url("https://gdd.test");
  client.send_json("GET", "/api/y", {}, nullptr, 60);

  auto requests = server->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].url, "https://rc.test/api/x?limit=1");
  EXPECT_EQ(requests[0].headers, (Headers{{"Connection", "close"}, {"Authorization", "Bearer t"},
                                          {"Content-Type", "application/json"}}));
  EXPECT_EQ(requests[0].body, "{\"zeta\":1,\"alpha\":\"é\"}");  // member order kept
  EXPECT_EQ(requests[0].timeout_seconds, 20);
  EXPECT_EQ(requests[1].url, "https://gdd.test/api/y");
  EXPECT_EQ(requests[1].headers, (Headers{{"Connection", "close"}}));
  EXPECT_EQ(requests[1].body, "");
}

// Nothing that could change what reaches the wire is sent: a line break in a
// header would start a forged header, a blank or a line break in the address
// would end it. The message names the header, never its value.
TEST(HttpClient, AnAddressOrHeaderThatCouldForgeTheRequestIsRefusedUnsent) {
  struct Case {
    const char* name;
    std::string path;
    Headers headers;
    const char* message_part;
  };
  const Case cases[] = {
      {"CR LF in a value", "/x", {{"Authorization", "Bearer t\r\nX-Injected: 1"}}, "Header \"Authorization\""},
      {"LF alone in a value", "/x", {{"Authorization", "Bearer t\nX"}}, "Header \"Authorization\""},
      {"NUL in a value", "/x", {{"Authorization", std::string("Bearer t\0x", 10)}}, "Header \"Authorization\""},
      {"non-ASCII in a value", "/x", {{"Authorization", "Bearer tö"}}, "Header \"Authorization\""},
      {"colon in a name", "/x", {{"X-A: b", "c"}}, "(unreadable name)"},
      {"blank in the address", "/x y", {}, "address of a GET request"},
      {"line break in the address", "/x\r\nHost: evil", {}, "address of a GET request"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = std::make_shared<FakeServer>();
    server->set_handler([](const Request&) { return fake_response(200, "{}"); });
    HttpClient client(std::make_unique<FakeTransport>(server));
    client.set_base_url("https://rc.test");
    try {
      client.send("GET", c.path, c.headers, {}, 20);
      ADD_FAILURE() << "sent";
    } catch (const UnsafeRequest& e) {
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find("Bearer"), std::string::npos) << e.what();
    }
    EXPECT_EQ(server->request_count(), 0u);
  }
  // A tab and a blank are fine inside a value.
  auto server = std::make_shared<FakeServer>();
  server->set_handler([](const Request&) { return fake_response(200, "{}"); });
  HttpClient client(std::make_unique<FakeTransport>(server));
  client.send("GET", "https://rc.test/x", {{"X-A", "b\tc d"}}, {}, 20);
  EXPECT_EQ(server->request_count(), 1u);
}

TEST(HttpClient, ANumberBeyondAnyDoubleIsAFormatErrorThatDoesNotQuoteTheBody) {
  Response response;
  response.status = 200;
  response.url = "https://rc.test/x";
  response.body = R"({"statistic": {"totalInclusions": 1e400}})";
  try {
    parse_json_body(response);
    ADD_FAILURE() << "parsed";
  } catch (const ResponseFormatError& e) {
    EXPECT_EQ(std::string(e.what()), "Response from https://rc.test/x holds a number out of range (status 200, 41 bytes)");
  }
}

// Header names are compared without their ASCII case only: a byte of a
// UTF-8 or Latin-1 letter must match itself, whatever the process's locale.
TEST(HttpClient, AHeaderIsFoundByItsNameInAnyAsciiCase) {
  Response response;
  response.headers = {{"retry-AFTER", "5"}, {"X-R\xC9SULTAT", "latin-1"}, {"X-Résumé", "utf-8"}};
  struct Case {
    const char* name;
    std::optional<std::string> value;
  };
  const Case cases[] = {{"Retry-After", "5"},        {"RETRY-AFTER", "5"},          {"Retry-After ", std::nullopt},
                        {"x-r\xC9sultat", "latin-1"}, {"X-R\xE9SULTAT", std::nullopt}, {"x-rÉsumÉ", std::nullopt},
                        {"x-résumé", "utf-8"},        {"Location", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(header_value(response, c.name), c.value) << c.name;
}

TEST(HttpFailures, StatusFailureDescribesStatusReasonAndAddress) {
  struct Case {
    long status;
    std::string reason;
    std::string message;
    Headers headers = {};
  };
  const std::string long_location = "https://elsewhere/" + std::string(400, 'x');
  std::vector<Case> cases = {
      {404, "", "404 Client Error: Not Found for url: https://h/p?q=1"},
      {401, "Unauthorized", "401 Client Error: Unauthorized for url: https://h/p?q=1"},
      {500, "", "500 Server Error: Internal Server Error for url: https://h/p?q=1"},
      {503, "Down For Maintenance", "503 Server Error: Down For Maintenance for url: https://h/p?q=1"},
      {302, "", "302 Redirection: Found for url: https://h/p?q=1"},
      {199, "", "199 Informational for url: https://h/p?q=1"},
      {301, "", "301 Redirection: Moved Permanently for url: https://h/p?q=1 (Location: https://h/new)",
       {{"Server", "nginx"}, {"LOCATION", "https://h/new"}}},
      {307, "", "307 Redirection: Temporary Redirect for url: https://h/p?q=1 (Location: " +
                    long_location.substr(0, 300) + "…)",
       {{"Location", long_location}}},
      // Only a redirect points anywhere.
      {404, "", "404 Client Error: Not Found for url: https://h/p?q=1", {{"Location", "https://h/new"}}},
  };
  for (const auto& c : cases) {
    Response response;
    response.status = c.status;
    response.reason = c.reason;
    response.url = "https://h/p?q=1";
    response.headers = c.headers;
    try {
      raise_for_status(response);
      ADD_FAILURE() << c.status << " raised nothing";
    } catch (const StatusFailure& e) {
      EXPECT_EQ(e.what(), c.message);
      EXPECT_EQ(e.status(), c.status);
      EXPECT_EQ(e.url(), "https://h/p?q=1");
    }
  }
  for (long ok : {200L, 201L, 204L, 299L}) {
    Response response;
    response.status = ok;
    EXPECT_NO_THROW(raise_for_status(response)) << ok;
  }
}

TEST(HttpFailures, UnparsableBodyIsReportedWithoutQuotingIt) {
  Response response = fake_response(200, "{\"access_token\": \"tok-SECRET\", oops");
  response.url = "https://rc.test/api/auth/refreshToken";
  try {
    parse_json_body(response);
    FAIL() << "expected ResponseFormatError";
  } catch (const ResponseFormatError& e) {
    std::string message = e.what();
    EXPECT_NE(message.find("Response from https://rc.test/api/auth/refreshToken is not valid JSON"), std::string::npos);
    EXPECT_EQ(message.find("SECRET"), std::string::npos) << message;
  }
  EXPECT_EQ(parse_json_body(fake_response(200, "[1, {\"b\": 2, \"a\": 1}]")).dump(), "[1,{\"b\":2,\"a\":1}]");
}

TEST(UrlEscape, EverythingButUnreservedCharactersIsEncoded) {
  EXPECT_EQ(escape_path_segment("Tube-01_a.b~c"), "Tube-01_a.b~c");
  EXPECT_EQ(escape_path_segment("a/b?c#d%e f"), "a%2Fb%3Fc%23d%25e%20f");
  EXPECT_EQ(escape_path_segment(".."), "..");  // one segment: "../x" keeps its slash encoded
  EXPECT_EQ(escape_path_segment("../x"), "..%2Fx");
  EXPECT_EQ(escape_path_segment(""), "");
  EXPECT_EQ(escape_path_segment("é"), "%C3%A9");
}

// An answer nested beyond the readers' bound fails like any answer that is
// not JSON, with where the reading stopped; one at the bound is read.
TEST(HttpFailures, DeeplyNestedBodyIsNotValidJson) {
  struct Case { std::size_t levels; bool accepted; };
  for (const Case c : {Case{512, true}, Case{513, false}, Case{100000, false}}) {
    Response response = fake_response(200, "{\"data\": " + std::string(c.levels - 1, '[') + std::string(c.levels - 1, ']') + "}");
    response.url = "https://rc.test/api/inclusions";
    try {
      EXPECT_TRUE(parse_json_body(response).is_object());
      EXPECT_TRUE(c.accepted) << c.levels;
    } catch (const ResponseFormatError& e) {
      EXPECT_FALSE(c.accepted) << c.levels;
      EXPECT_NE(std::string(e.what()).find("is not valid JSON (status 200, "), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(", error at byte 521)"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace ov::http
