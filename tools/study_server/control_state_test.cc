#include "control_state.h"

#include <gtest/gtest.h>

namespace ov::study {
namespace {

TEST(ControlState, CountedRuleHitsTheNextCallsOfItsEndpointOnly) {
  ControlState c(1);
  c.apply(Json::parse(R"({"rules": [{"endpoint": "/api/records/byPatient", "status": 500, "count": 2}]})"));
  EXPECT_FALSE(c.decide("rc", "POST", "/api/inclusions/search").fault);
  EXPECT_EQ(c.decide("rc", "POST", "/api/records/byPatient").fault->status, 500);
  EXPECT_EQ(c.decide("rc", "POST", "/api/records/byPatient").fault->status, 500);
  EXPECT_FALSE(c.decide("rc", "POST", "/api/records/byPatient").fault);
  EXPECT_EQ(c.describe()["rules"][0]["fired"], 2);
}

TEST(ControlState, EndpointMatchesItsPathAndWhatLiesUnderIt) {
  struct Case {
    const char* endpoint;
    const char* path;
    bool hit;
  };
  const Case cases[] = {{"/api/requests/by-tube-id", "/api/requests/by-tube-id/OV24-1", true},
                        {"/api/requests", "/api/requests/by-tube-id/OV24-1", true},
                        {"/api/rec", "/api/records/byPatient", false},
                        {"*", "/anything", true},
                        {"/api/records/byPatient", "/api/records/byPatient", true}};
  for (const Case& k : cases) {
    ControlState c(1);
    c.apply(Json{{"rules", {{{"endpoint", k.endpoint}, {"action", "drop"}}}}});
    EXPECT_EQ(c.decide("gdd", "GET", k.path).fault.has_value(), k.hit) << k.endpoint << " " << k.path;
  }
}

TEST(ControlState, ServiceAndMethodNarrowARule) {
  ControlState c(1);
  c.apply(Json::parse(R"({"rules": [{"service": "iam", "method": "POST", "status": 401}]})"));
  EXPECT_FALSE(c.decide("rc", "POST", "/api/auth/config-token").fault);
  EXPECT_FALSE(c.decide("iam", "GET", "/api/auth/kelvora-pro/login").fault);
  EXPECT_EQ(c.decide("iam", "POST", "/api/auth/kelvora-pro/login").fault->status, 401);
}

TEST(ControlState, RateHitsRoughlyThatShare) {
  ControlState c(3);
  c.apply(Json::parse(R"({"rules": [{"endpoint": "*", "status": 503, "rate": 0.25}]})"));
  int hits = 0;
  for (int i = 0; i < 4000; ++i) hits += c.decide("rc", "POST", "/x").fault.has_value();
  EXPECT_GT(hits, 800);
  EXPECT_LT(hits, 1200);
}

TEST(ControlState, LatencyRulesAddUpAndDoNotStopTheSearch) {
  ControlState c(1);
  c.apply(Json::parse(R"({"latency_ms": 5, "rules": [{"action": "latency", "latency_ms": 20},
                         {"endpoint": "/a", "action": "not_json"}]})"));
  const Decision d = c.decide("rc", "GET", "/a");
  EXPECT_EQ(d.latency_ms, 25);
  ASSERT_TRUE(d.fault);
  EXPECT_EQ(d.fault->action, FaultAction::NotJson);
  EXPECT_EQ(d.fault->status, 200);
}

TEST(ControlState, BadDocumentChangesNothing) {
  ControlState c(1);
  c.apply(Json::parse(R"({"token_max_uses": 3})"));
  for (const char* bad : {R"({"token_max_uses": 9, "rules": [{"action": "explode"}]})", R"({"latency": 5})",
                          R"({"rules": [{"rate": 2}]})", R"({"missing_request": "maybe"})", R"([1])",
                          R"({"rules": [{"action": "latency"}]})"}) {
    EXPECT_THROW(c.apply(Json::parse(bad)), ControlError) << bad;
  }
  EXPECT_EQ(c.token_max_uses(), 3);
  EXPECT_TRUE(c.describe()["rules"].empty());
  c.apply(Json::parse(R"({"reset": true})"));
  EXPECT_EQ(c.token_max_uses(), 0);
}

TEST(ControlState, RecordsInArrivalOrderWithOutcomes) {
  ControlState c(1, 2);
  RecordedRequest r;
  r.method = "POST";
  r.path = "/one";
  r.headers = {{"Authorization", "Bearer x"}};
  r.body = R"({"b":1,"a":2})";
  const auto first = c.record(r);
  r.path = "/two";
  const auto second = c.record(r);
  r.path = "/three";
  c.record(r);   // over the limit of 2
  c.set_outcome(second, 0, "drop");
  c.set_outcome(first, 200);
  const Json got = c.recorded_requests();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]["path"], "/one");
  EXPECT_EQ(got[0]["status"], 200);
  EXPECT_EQ(got[0]["headers"]["Authorization"], "Bearer x");
  EXPECT_EQ(got[0]["body"], R"({"b":1,"a":2})");
  EXPECT_EQ(got[1]["injected"], "drop");
  EXPECT_EQ(c.describe()["not_recorded"], 1);
  c.clear_requests();
  EXPECT_TRUE(c.recorded_requests().empty());
}

}  // namespace
}  // namespace ov::study
