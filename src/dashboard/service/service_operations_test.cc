/*
 * Runs the six operations against a fake HTTP server and checks both ends of each exchange: the
 * method, address, headers, body and time-out the server received, and the value, error, log or
 * console output that came back. A test installs a handler on the server, calls an operation with
 * context(), then reads the recorded requests. The cases of a table share one fixture, so a loop
 * either replaces the server for each case, looks at the latest request or compares request
 * counts. The questionnaires map is also built directly, without a request.
 */
#include "dashboard/service/service_operations.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "dashboard/service/retry_policy.h"
#include "dashboard/service/service_test_support.h"
#include "platform/http/http_failures.h"
#include "dashboard/service/patient_context.h"

namespace ov {
namespace {

using test::header_of;
using ::testing::ElementsAre;

class ServiceOperationsTest : public test::ServiceTest {
 protected:
  // Every request is answered with `body` and status 200.
  void answer_with(std::string body) {
    // The handler holds its own copy of the body, because it runs after this function has
    // returned.
    server->set_handler([body](const http::Request&) { return http::fake_response(200, body); });
  }
  // A count other than one is reported without ending the test, so an empty request stands in when
  // nothing was sent; front() on an empty vector would be undefined.
  http::Request only_request() {
    auto requests = server->requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? http::Request{} : requests.front();
  }
};

TEST_F(ServiceOperationsTest, EachOperationSendsItsExactRequest) {
  struct Case {
    const char* name;
    std::function<std::optional<Json>()> call;
    const char* response;
    const char* method;
    const char* url;
    const char* body;  // nullptr: none
    double timeout;
    const char* result;
  };
  std::vector<Case> cases = {
      {"organizations", [this] { return get_all_organizations(context()); }, R"([{"id": "o1", "name": "A"}])", "GET",
       "https://rc.test/api/inclusions/getAllOrganizations", nullptr, 1200, R"([{"id":"o1","name":"A"}])"},
      {"statistics", [this] { return _get_organization_statistics("o1", context()); },
       R"({"statistic": {"totalInclusions": 3}, "other": 1})", "POST",
       "https://rc.test/api/inclusions/inclusion-statistics",
       R"({"protocolId":"proto-1","center":"o1","excludedCenters":["ex-1","ex-2","ex-3"]})", 60,
       R"({"totalInclusions":3})"},
      {"inclusions", [this] { return get_organization_inclusions("o1", 1000, 1, context()); },
       R"({"data": [{"id": "p1"}], "total": 1})", "POST", "https://rc.test/api/inclusions/search?limit=1000&page=1",
       R"({"protocolId":"proto-1","center":"o1","keywords":""})", 60, R"([{"id":"p1"}])"},
      {"record", [this] { return get_record_by_patient_id("p1", "o1", context()); }, R"({"record": {"x": 1}})", "POST",
       "https://rc.test/api/records/byPatient",
       R"({"center":"o1","patientId":"p1","mode":"exchange","state":"ongoing","includeTrevanor":false,"sourceClient":"pro_prm"})",
       60, R"({"record":{"x":1}})"},
      {"lab request", [this] { return get_request_by_tube_id("T-01", context()); }, R"({"tube": "T-01"})", "GET",
       "https://gdd.test/api/requests/by-tube-id/T-01?isAdmin=true&organization=undefined", nullptr, 60,
       R"({"tube":"T-01"})"},
      {"questionnaires", [this] { return get_all_questionnaires_by_patient("p1", std::nullopt, context()); }, "[]", "POST",
       "https://rc.test/api/surveys/filter/with-answers", R"({"context":"clinic_research","subject":"p1"})", 60,
       "{}"},
  };
  // Differs from the pair that SetUp stores ("access-1"), so the Authorization check below passes
  // only if the header is made from the pair now in the store.
  environment.tokens().store({"tok-9", "ref-9"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case lets only_request() expect exactly one request. It must be in
    // place before answer_with, which sets the handler on whichever server is current.
    server = std::make_shared<http::FakeServer>();
    environment.http_clients().clear_http_client();  // the next client talks to the new server
    answer_with(c.response);

    auto result = c.call();

    ASSERT_TRUE(result.has_value());
    // Compared as text, so the order of the members counts as well as their values.
    EXPECT_EQ(result->dump(), c.result);
    auto request = only_request();
    EXPECT_EQ(request.method, c.method);
    EXPECT_EQ(request.url, c.url);
    // A request without a body is recorded with an empty string, and it must then carry no
    // Content-Type either.
    EXPECT_EQ(request.body, c.body ? c.body : "");
    EXPECT_EQ(header_of(request, "Content-Type"), c.body ? "application/json" : "<absent>");
    EXPECT_EQ(request.timeout_seconds, c.timeout);
    // Ends the test here if headers are missing, since the next line indexes the first one.
    ASSERT_GE(request.headers.size(), 2u);
    EXPECT_EQ(request.headers[0], (std::pair<std::string, std::string>{"Connection", "close"}));
    EXPECT_EQ(header_of(request, "Authorization"), "Bearer tok-9");
  }
}

// The identifier is percent-encoded before it joins the path. In "../admin?x=1#frag%" the slash
// becomes %2F, "?" %3F, "=" %3D, "#" %23 and "%" %25, so none of them can end the segment or start
// a query; the dots stay as they are. The number 12345 is sent as its digits.
TEST_F(ServiceOperationsTest, TubeIdentifierStaysOnePathSegment) {
  struct Case {
    Json tube;
    const char* segment;
  };
  std::vector<Case> cases = {
      {"undefined", "undefined"},
      {"$$$$ No Data", "%24%24%24%24%20No%20Data"},
      {"../admin?x=1#frag%", "..%2Fadmin%3Fx%3D1%23frag%25"},
      {12345, "12345"},
  };
  answer_with("{}");
  for (const auto& c : cases) {
    get_request_by_tube_id(c.tube, context());
    // One server gathers the requests of all cases, so the last one belongs to this case.
    EXPECT_EQ(server->requests().back().url, std::string("https://gdd.test/api/requests/by-tube-id/") + c.segment +
                                                 "?isAdmin=true&organization=undefined");
  }
}

// The versions are looked up in the record under "record", "protocol_inclusions",
// "blockedQcmVersions". A record that is absent or null, a missing list, an empty one and a null
// one all leave the member out of the body; it is not sent as null or [].
TEST_F(ServiceOperationsTest, BlockedVersionsAreSentOnlyWhenTheRecordHasSome) {
  struct Case {
    const char* name;
    std::optional<Json> record;
    const char* body;
  };
  const char* bare = R"({"context":"clinic_research","subject":"p1"})";
  std::vector<Case> cases = {
      {"no record", std::nullopt, bare},
      {"null record", Json(nullptr), bare},
      {"no protocol_inclusions", Json::parse(R"({"record": {"other": 1}})"), bare},
      {"empty list", Json::parse(R"({"record": {"protocol_inclusions": [{"blockedQcmVersions": []}]}})"), bare},
      {"null versions", Json::parse(R"({"record": {"protocol_inclusions": [{"blockedQcmVersions": null}]}})"), bare},
      {"versions", Json::parse(R"({"record": {"protocol_inclusions": [{"blockedQcmVersions": [{"q": 2}]}]}})"),
       R"({"context":"clinic_research","subject":"p1","blockedQcmVersions":[{"q":2}]})"},
  };
  answer_with("[]");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    get_all_questionnaires_by_patient("p1", c.record, context());
    EXPECT_EQ(server->requests().back().body, c.body);
  }
}

// Items that are null or whose id is missing or empty are dropped. A repeated id keeps the later
// item: q1 ends as "Again" with {"b": 2}, still ahead of q2. For q2 the missing name and category
// become null, and its null answers become an empty object.
TEST_F(ServiceOperationsTest, QuestionnairesMapKeysItemsByIdentifier) {
  auto items = Json::parse(R"([
    {"questionnaire": {"id": "q1", "name": "First", "category": "c"}, "answers": {"a": 1}},
    {"questionnaire": {"name": "no id"}, "answers": {}},
    {"questionnaire": {"id": "", "name": "empty id"}},
    null,
    {"questionnaire": {"id": "q2"}, "answers": null},
    {"questionnaire": {"id": "q1", "name": "Again", "category": "d"}, "answers": {"b": 2}}
  ])");
  Json map = service_requests::build_questionnaires_map(items);
  EXPECT_EQ(map.dump(),
            R"({"q1":{"questionnaire":{"id":"q1","name":"Again","category":"d"},"answers":{"b":2}},)"
            R"("q2":{"questionnaire":{"id":"q2","name":null,"category":null},"answers":{}}})");
}

// A response that arrives but cannot be read raises its error after a single request, with no
// question to the operator and nothing logged. For a body that is not JSON the message gives the
// status, the length (23 bytes here) and the error position, but not the text.
TEST_F(ServiceOperationsTest, UnreadableResponsesFailAtOnceWithoutRetry) {
  struct Case {
    const char* name;
    std::function<std::optional<Json>()> call;
    const char* response;
    const char* message;
  };
  std::vector<Case> cases = {
      {"no statistic", [this] { return _get_organization_statistics("o1", context()); }, R"({"stats": {}})",
       "Response from https://rc.test/api/inclusions/inclusion-statistics has no member \"statistic\""},
      {"no data", [this] { return get_organization_inclusions("o1", 1000, 1, context()); }, R"({"total": 0})",
       "Response from https://rc.test/api/inclusions/search?limit=1000&page=1 has no member \"data\""},
      {"data not a list", [this] { return get_organization_inclusions("o1", 1000, 1, context()); }, R"({"data": {}})",
       "Member \"data\" in the response from https://rc.test/api/inclusions/search?limit=1000&page=1 is not a list"},
      {"organizations not a list", [this] { return get_all_organizations(context()); }, R"({"id": 1})",
       "The organization list in the response from https://rc.test/api/inclusions/getAllOrganizations is not a list"},
      {"not JSON", [this] { return get_record_by_patient_id("p1", "o1", context()); }, "<html>secret-ish</html>",
       "Response from https://rc.test/api/records/byPatient is not valid JSON (status 200, 23 bytes, error at byte 1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The server is kept for all cases, so each one is judged by how much the count grows.
    std::size_t before = server->request_count();
    answer_with(c.response);
    try {
      c.call();
      // Reached only when the call returns normally; the loop then goes on to the next case. An
      // exception of another type would leave the loop and fail the test.
      ADD_FAILURE() << "expected ResponseFormatError";
    } catch (const http::ResponseFormatError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_EQ(server->request_count(), before + 1);
  }
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(ServiceOperationsTest, OrganizationListShowsSpinnerAndDurationAfterSuccessOnly) {
  int calls = 0;
  // The first attempt gets status 503, which the policy retries, and later ones an empty list,
  // which still counts as a value.
  server->set_handler([&](const http::Request&) {
    return ++calls == 1 ? http::fake_response(503, "{}") : http::fake_response(200, "[]");
  });
  ASSERT_TRUE(get_all_organizations(context()).has_value());
  // The spinner starts anew with each attempt, hence twice, while the closing line is printed
  // once, for the attempt that succeeded.
  EXPECT_THAT(console.status_messages(), ElementsAre("Getting Organizations...", "Getting Organizations..."));
  auto lines = console.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(lines[0].text, std::regex(R"(Organizations loaded\. \(\d+\.\d\ds\))")))
      << lines[0].text;
  EXPECT_EQ(lines[0].style, console::Style::Green);
}

TEST_F(ServiceOperationsTest, SkippedCallGivesNoValue) {
  server->set_handler([](const http::Request&) -> http::Response { throw http::TransportFailure("down"); });
  // Set before the call, because the question comes up inside it once the attempts have failed.
  console.answer(RETRY_CHOICE_IGNORE);
  // The operation is given only a tube identifier; the patient named in the log line comes from
  // this context.
  set_current_patient_context({"p1", "PX"});
  EXPECT_FALSE(get_request_by_tube_id("T-1", context()).has_value());
  EXPECT_EQ(log_lines().back(),
            "WARNING - [IGNORE] User opted to skip get_request_by_tube_id for Patient p1 (PX). Error: down");
  EXPECT_EQ(console.prompts().back(), "What would you like to do for get_request_by_tube_id?");
}

}  // namespace
}  // namespace ov
