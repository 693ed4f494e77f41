/*
 * Exercises the exclusion, counting, total and ordering of organizations against a fake service.
 * Canned statistics cover the normal path, and a hook replaces them to imitate skipped calls and
 * unreadable answers.
 */
#include "dashboard/collection/organizations.h"

#include <gtest/gtest.h>

#include "dashboard/collection/fake_study_service.h"

namespace ov {
namespace {

std::vector<std::string> names(const Json& organizations) {
  std::vector<std::string> out;
  for (const auto& o : organizations) out.push_back(o.value("name", std::string("<none>")));
  return out;
}

TEST(OrganizationList, ExcludedCentresAreDroppedInOrder) {
  Json list = Json::parse(R"([{"id": "a", "name": "A"}, {"id": "x", "name": "X"}, {"id": "b", "name": "B"},
                              {"id": 7, "name": "Seven"}])");
  // "Seven" survives because its id is the number 7, which does not match the excluded text "7".
  EXPECT_EQ(names(exclude_organizations(list, {"x", "7"})), (std::vector<std::string>{"A", "B", "Seven"}));
  EXPECT_THROW(exclude_organizations(std::nullopt, {}), OrganizationError);
  // A map that wraps data is refused just like a missing list.
  EXPECT_THROW(exclude_organizations(Json{{"data", 1}}, {}), OrganizationError);
  EXPECT_TRUE(exclude_organizations(Json::array(), {"x"}).empty());
}

TEST(OrganizationCounters, WrittenAfterTheServiceMembersWithDefaultZero) {
  test::FakeStudyService service;
  // preIncluded is left out on purpose: its counter must come out as 0.
  service.statistics["o1"] = Json::parse(R"({"totalInclusions": 12, "included": 9, "prematurelyTerminated": 1})");
  Json organization = Json::parse(R"({"id": "o1", "name": "A", "included_count": "old", "Center_Name": "C"})");
  Json counted = get_organization_counters(service, organization);
  std::vector<std::string> keys;
  for (auto it = counted.begin(); it != counted.end(); ++it) keys.push_back(it.key());
  // The old included_count keeps its third place and only its value changes; the other counters
  // are appended in table order.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "included_count", "Center_Name", "patients_count",
                                            "preincluded_count", "prematurely_terminated_count"}));
  EXPECT_EQ(counted["patients_count"], 12);
  EXPECT_EQ(counted["preincluded_count"], 0);
  EXPECT_EQ(counted["included_count"], 9);
  EXPECT_EQ(counted["prematurely_terminated_count"], 1);
}

TEST(OrganizationCounters, FailWhenNothingCanBeRead) {
  test::FakeStudyService service;
  // Throws before the service is asked, as there is no id to ask with.
  EXPECT_THROW(get_organization_counters(service, Json{{"name", "No id"}}), OrganizationError);
  service.statistics_hook = [](const Json&) { return std::nullopt; };  // operator skipped the call
  try {
    get_organization_counters(service, Json{{"id", "o1"}, {"name", "Clinique A"}});
    FAIL() << "a skipped statistics call must fail the task";
  } catch (const OrganizationError& e) {
    // The exact text is checked so that the operator can tell which organization failed and why.
    EXPECT_STREQ(e.what(), "No statistics for organization 'Clinique A' (the request was skipped)");
  }
  service.statistics_hook = [](const Json&) { return Json("not statistics"); };
  EXPECT_THROW(get_organization_counters(service, Json{{"id", "o1"}}), OrganizationError);
}

TEST(OrganizationOrder, MostPatientsFirstThenNameInCodePointOrder) {
  Json organizations = Json::parse(R"([
      {"name": "beta", "patients_count": 5}, {"name": "alpha", "patients_count": 5},
      {"name": "Zeta", "patients_count": 5}, {"patients_count": 5},
      {"name": "Big", "patients_count": 40}, {"name": "None yet"}, {"name": "Éric", "patients_count": 5}])");
  // Five entries of 5 plus one of 40 make 65; "None yet" adds nothing.
  EXPECT_EQ(total_inclusions_count(organizations), 65);
  sort_organizations(organizations);
  // Among the ties at 5, the missing name comes first, then capital "Zeta" before lowercase
  // "alpha"; "Éric" follows "beta" because its first UTF-8 byte is above all ASCII. "None yet" has
  // no count and ends the list.
  EXPECT_EQ(names(organizations),
            (std::vector<std::string>{"Big", "<none>", "Zeta", "alpha", "beta", "Éric", "None yet"}));
}

}  // namespace
}  // namespace ov
