#include "dashboard/collection/inclusion_processing.h"

#include <map>
#include <set>

#include <gtest/gtest.h>

#include "dashboard/collection/bar_format.h"
#include "dashboard/collection/collection_test_support.h"
#include "dashboard/collection/fake_study_service.h"
#include "dashboard/collection/organizations.h"
#include "platform/console/recording_console.h"

namespace ov {
namespace {

Json patients(const std::string& prefix, int count) {
  Json list = Json::array();
  for (int i = 1; i <= count; ++i) list.push_back({{"id", prefix + std::to_string(i)}, {"pseudo", "P" + std::to_string(i)}});
  return list;
}

struct InclusionProcessingThreads : ::testing::Test {
  InclusionProcessingThreads() {}
  CollectionTools tools(int page_size = 1000) {
    return {run, service, lab_pool, test::source_echo_mapper(), custom_bar_format, page_size};
  }
  // Every patient of `organizations` on `threads` workers.
  Json collect(const CollectionTools& with, const Json& organizations, int threads = 3) {
    OrganizationsCollection collection(with, organizations);
    {
      GroupRunner workers(threads, organizations.size(), collection.work());
      workers.wait();
    }
    return collection.take_records().to_json();
  }
  Json collect(const Json& organization, int threads = 3) { return collect(tools(), Json::array({organization}), threads); }
  test::ScratchDir folder;
  test::LogCapture log;
  console::RecordingConsole console;
  RunContext run{console, folder.path()};
  test::FakeStudyService service;
  ThreadPool lab_pool{4};
  const Json organization = Json::parse(R"({"id": "org-1", "name": "Clinique du Parc", "Center_Name": "Centre Parc"})");
};

TEST_F(InclusionProcessingThreads, EveryPageIsFetchedUntilAShortOne) {
  struct Case {
    int patients;
    std::vector<int> pages;
  };
  const Case cases[] = {{0, {1}}, {3, {1}}, {10, {1, 2, 3}}, {12, {1, 2, 3}}};
  for (const auto& c : cases) {
    service.inclusions["org-1"] = patients("p", c.patients);
    service.page_requests.clear();
    Json all = fetch_all_inclusions(tools(5), organization);
    ASSERT_EQ(static_cast<int>(all.size()), c.patients);
    for (int i = 0; i < c.patients; ++i) EXPECT_EQ(all[i]["id"], "p" + std::to_string(i + 1));  // in order
    std::vector<int> pages;
    for (const auto& [id, page] : service.page_requests) pages.push_back(page);
    EXPECT_EQ(pages, c.pages) << c.patients << " patients";
  }
}

TEST_F(InclusionProcessingThreads, MoreThanOnePageOfPatientsAreAllProcessed) {
  service.inclusions["org-1"] = patients("p", 2500);
  console::ProgressBar overall(console::BarOptions{"overall", "incl.", 2500, 0, true, custom_bar_format}, nullptr);
  CollectionTools with_overall = tools();
  with_overall.overall = &overall;
  Json records = collect(with_overall, Json::array({organization}));
  ASSERT_EQ(records.size(), 2500u);
  for (std::size_t i = 0; i < records.size(); ++i) {
    ASSERT_EQ(records[i]["Sources"]["inclusion_data"]["id"], "p" + std::to_string(i + 1));  // in the list's order
  }
  EXPECT_EQ(records[1500]["Sources"]["inclusion_data"]["id"], "p1501");
  EXPECT_EQ(overall.count(), 2500);
  EXPECT_EQ(service.page_limits, (std::vector<int>{1000, 1000, 1000}));
}

TEST_F(InclusionProcessingThreads, AServiceRepeatingTheSamePageDoesNotLoopForever) {
  service.inclusions_hook = [](const Json&, int limit, int) { return patients("same", limit); };
  Json all = fetch_all_inclusions(tools(4), organization);
  EXPECT_EQ(all.size(), 4u);
  EXPECT_EQ(service.page_requests.size(), 2u);
  EXPECT_TRUE(log.has_line_starting(
      "WARNING - Inclusions page 2 of organization 'Clinique du Parc' repeats the previous page"));
}

TEST_F(InclusionProcessingThreads, ASkippedOrBrokenPageFailsTheOrganization) {
  service.inclusions["org-1"] = patients("p", 6);
  service.inclusions_hook = [&](const Json& id, int limit, int page) -> std::optional<Json> {
    if (page == 2) return std::nullopt;
    Json all = service.inclusions["org-1"];
    (void)id;
    return Json(Json::array_t(all.begin(), all.begin() + limit));
  };
  try {
    collect(tools(5), Json::array({organization}));
    FAIL() << "a skipped page must fail the task";
  } catch (const OrganizationError& e) {
    EXPECT_STREQ(e.what(), "No inclusions list for organization 'Clinique du Parc' (page 2 was skipped)");
  }
  service.inclusions_hook = [](const Json&, int, int) { return Json{{"data", "nope"}}; };
  EXPECT_THROW(collect(organization), OrganizationError);
  EXPECT_THROW(collect(Json{{"id", "x"}}), OrganizationError);  // no name
  EXPECT_THROW(collect(Json{{"name", "x"}}), OrganizationError);  // no id
}

TEST_F(InclusionProcessingThreads, PatientSourcesAndContextReachTheMapping) {
  service.inclusions["org-1"] = Json::parse(R"([{"id": "p1", "pseudo": "ABC", "organization_id": "stale"},
                                                  {"id": "p2"}])");
  Json records = collect(organization, 1);
  ASSERT_EQ(records.size(), 2u);
  const Json& data = records[0]["Sources"]["inclusion_data"];
  std::vector<std::string> keys;
  for (auto it = data.begin(); it != data.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "pseudo", "organization_id", "organization_name", "center_name"}));
  EXPECT_EQ(data["organization_id"], "org-1");
  EXPECT_EQ(data["center_name"], "Centre Parc");
  EXPECT_EQ(records[0]["Sources"]["request"], (Json{{"tube", "T-p1"}}));
  EXPECT_TRUE(records[0]["Sources"]["has_questionnaires"]);
  EXPECT_FALSE(records[0]["Sources"]["has_six_month_visit"]);
  // The laboratory request ran on the pool under the patient's context.
  EXPECT_EQ(service.request_contexts, (std::vector<std::string>{"p1/ABC", "p2/Unknown"}));
  // The worker keeps its last patient's context.
  _process_inclusion_data(tools(), Json{{"id", "p3"}}, organization);
  EXPECT_EQ(text_form(patient_context_or_unknown().pseudo), "Unknown");
  EXPECT_EQ(text_form(patient_context_or_unknown().id), "p3");
}

TEST_F(InclusionProcessingThreads, MissingRecordAndTubeIdentifierGiveTheirMarkers) {
  Json organization_without_centre = {{"id", "org-2"}, {"name", "Sans centre"}};
  service.record_hook = [](const Json& patient_id) -> std::optional<Json> {
    if (patient_id == "skipped") return std::nullopt;
    return Json{{"record", {{"other", 1}}}};
  };
  Json skipped = _process_inclusion_data(tools(), Json{{"id", "skipped"}}, organization_without_centre);
  Json bare = _process_inclusion_data(tools(), Json{{"id", "bare"}}, organization_without_centre);
  EXPECT_EQ(service.tube_requests, (std::vector<std::string>{"$$$$ No Data", "undefined"}));
  EXPECT_EQ(service.questionnaires_with_record, (std::vector<bool>{false, true}));
  EXPECT_FALSE(skipped["Sources"]["has_record"]);
  EXPECT_TRUE(bare["Sources"]["has_record"]);
  EXPECT_FALSE(skipped["Sources"]["inclusion_data"].contains("center_name"));
}

TEST_F(InclusionProcessingThreads, AFailedLaboratoryRequestIsLoggedAndThePatientGoesOn) {
  service.request_hook = [](const Json&) -> std::optional<Json> {
    throw std::runtime_error("Persistent error in get_request_by_tube_id (stopped by user)");
  };
  Json record = _process_inclusion_data(tools(), Json{{"id", "p9"}, {"pseudo", "Z"}}, organization);
  EXPECT_TRUE(record["Sources"]["request"].is_null());
  EXPECT_TRUE(log.has("ERROR - Error fetching request data for patient p9: Persistent error in "
                      "get_request_by_tube_id (stopped by user)"));
}

TEST_F(InclusionProcessingThreads, RecordAndQuestionnaireErrorsFailTheOrganization) {
  service.inclusions["org-1"] = patients("p", 2);
  service.questionnaires_hook = [](const Json&) -> std::optional<Json> { throw std::runtime_error("stopped"); };
  EXPECT_THROW(collect(organization), std::runtime_error);
  service.questionnaires_hook = nullptr;
  service.record_hook = [](const Json&) -> std::optional<Json> { throw std::runtime_error("refresh failed"); };
  EXPECT_THROW(collect(organization), std::runtime_error);
}

// One centre with most patients, others small or empty: every patient is
// collected once, each organization's records stay in the list's order and
// together, and the laboratory requests keep their patients' contexts.
TEST_F(InclusionProcessingThreads, UnevenOrganizationsShareTheWorkersAndKeepTheirRecordsTogether) {
  Json organizations = Json::array();
  const int sizes[] = {120, 0, 7, 3, 0, 9};
  for (int i = 0; i < 6; ++i) {
    std::string id = "org-" + std::to_string(i);
    organizations.push_back({{"id", id}, {"name", "Centre " + std::to_string(i)}});
    service.inclusions[id] = patients(id + "-p", sizes[i]);
  }
  Json records = collect(tools(), organizations, 4);
  ASSERT_EQ(records.size(), 139u);
  std::map<std::string, int> next_patient;
  std::string previous_organization;
  std::set<std::string> finished_organizations;
  for (const auto& record : records) {
    const Json& data = record["Sources"]["inclusion_data"];
    std::string organization_id = data["organization_id"];
    if (organization_id != previous_organization) {
      EXPECT_TRUE(finished_organizations.insert(organization_id).second) << organization_id << " is split";
      previous_organization = organization_id;
    }
    EXPECT_EQ(data["id"], organization_id + "-p" + std::to_string(++next_patient[organization_id]));
    EXPECT_EQ(record["Sources"]["request"], (Json{{"tube", "T-" + data["id"].get<std::string>()}}));
  }
  std::lock_guard g(service.lock);
  EXPECT_EQ(service.request_contexts.size(), 139u);
  for (const auto& context : service.request_contexts) {  // "org-2-p5/P5": patient p5 of org-2, pseudonym P5
    const std::size_t slash = context.find('/');
    const std::size_t number = context.rfind("-p", slash) + 2;
    EXPECT_EQ(context.substr(slash), "/P" + context.substr(number, slash - number)) << context;
  }
}

TEST(OrganizationBar, DescriptionIsPaddedAndCut) {
  std::string description = organization_bar_description(12, 143, std::string(45, 'N'));
  EXPECT_EQ(description, "12/143    - " + std::string(40, 'N'));
  EXPECT_EQ(description.find(" - "), 9u);  // the separator starts in column 10
  EXPECT_EQ(organization_bar_description(1, 2, "Hôpital"), "1/2       - Hôpital" + std::string(33, ' '));
}

}  // namespace
}  // namespace ov
