/*
 * Pins how the four counters are recounted from inclusion records and how the check reports them
 * against the figures the organizations carry. The first tests call the recount directly; the
 * later ones run the whole check on a recording console and compare the verdict and the printed
 * lines. Records come from one small builder, so a case usually varies only the organization
 * identifier and the status.
 */
#include "quality_checks/coherence_check.h"

#include <gtest/gtest.h>

#include "platform/console/recording_console.h"
#include "quality_checks/quality_checks_test_support.h"

namespace ov::quality_checks {
namespace {

// Builds the smallest record the recount reads. A discarded `status` leaves Inclusion_Status out
// altogether, which is a different case from a status that is present and null.
Json inclusion(Json organisation_id, Json status) {
  Json record = {{"Patient_Identification", {{"Organisation_Id", organisation_id}}}, {"Inclusion", Json::object()}};
  if (!status.is_discarded()) record["Inclusion"]["Inclusion_Status"] = status;
  return record;
}

// Marks "no status key" for the builder, so that null stays free to be tested as a stored status.
const Json kNoStatus = Json(Json::value_t::discarded);

// The suffix has to be tested before the prefix: "Incluse - AP" also begins like an included
// status, yet must give {1, 0, 0, 1} and not {1, 0, 1, 0}. The prefix ignores case, accented
// letters included, while the suffix does not, so "Incluse - ap" stays included. Any other status,
// even a number, still counts one patient.
TEST(CoherenceCheck, CountsStatusCategoriesWithTheApSuffixFirst) {
  struct Case {
    Json status;
    Counters expected;
  } cases[] = {
      {"Incluse", {1, 0, 1, 0}},
      {"incluse le 3 mars", {1, 0, 1, 0}},
      {"Pré-incluse", {1, 1, 0, 0}},
      {"PRÉ-INCLUSE", {1, 1, 0, 0}},
      {"Pré-incluse - AP", {1, 0, 0, 1}},
      {"Incluse - AP", {1, 0, 0, 1}},
      {"Incluse - ap", {1, 0, 1, 0}},
      {"Exclue", {1, 0, 0, 0}},
      {"pre-incluse", {1, 0, 0, 0}},
      {42, {1, 0, 0, 0}},
      {nullptr, {1, 0, 0, 0}},
      {kNoStatus, {1, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    Json records = Json::array({inclusion("o1", c.status)});
    EXPECT_EQ(calculate_detail_counters_with_ap(records), c.expected) << c.status.dump();
  }
}

TEST(CoherenceCheck, FiltersByOrganizationIdentifier) {
  // The fourth record has no Patient_Identification, so it can only be counted when no
  // organization is asked for.
  Json records = Json::array({inclusion("o1", "Incluse"), inclusion("o2", "Incluse"), inclusion(1, "Incluse"),
                              Json{{"Inclusion", {{"Inclusion_Status", "Incluse"}}}}});
  EXPECT_EQ(calculate_detail_counters_with_ap(records, "o1"), (Counters{1, 0, 1, 0}));
  // Identifiers compare by value: 1.0 finds the record stored with the integer 1, and not the ones
  // stored with texts.
  EXPECT_EQ(calculate_detail_counters_with_ap(records, 1.0), (Counters{1, 0, 1, 0}));
  EXPECT_EQ(calculate_detail_counters_with_ap(records, ""), (Counters{4, 0, 4, 0}));
  EXPECT_EQ(calculate_detail_counters_with_ap(records), (Counters{4, 0, 4, 0}));
}

// Zero against zero agrees, so the total line is printed green and no organization line follows.
TEST(CoherenceCheck, EmptyListsPrintAGreenTotal) {
  console::RecordingConsole out;
  EXPECT_EQ(coherence_check(out, CompactJsonList::from_array(Json::array()), Json::array()), CheckVerdict::Passed);
  EXPECT_EQ(test::styled_output(out),
            "\n<bold>═══ Coherence Check ═══</bold>\n\n✓ <green>TOTAL - Stats(0/0/0/0) vs Detail(0/0/0/0)</green>\n");
}

// The total sums the organizations, a missing counter adding 0: patients 2+1+1 = 4, included 1+1+1
// = 3. Lyon agrees at 2/1/1/0 and is therefore not printed, and o3 has no name and shows as
// Unknown.
TEST(CoherenceCheck, ReportsTotalAndOrganizationMismatches) {
  Json organizations = Json::array({
      {{"id", "o1"}, {"name", "Lyon"}, {"patients_count", 2}, {"preincluded_count", 1}, {"included_count", 1}},
      {{"id", "o2"}, {"name", "Nice"}, {"patients_count", 1}, {"included_count", 1}, {"prematurely_terminated_count", 0}},
      {{"id", "o3"}, {"patients_count", 1}, {"included_count", 1}},
  });
  // No listed organization has the identifier o9, so that record raises the total's detail without
  // appearing on an organization line.
  Json inclusions = Json::array({inclusion("o1", "Pré-incluse"), inclusion("o1", "Incluse"), inclusion("o2", "Incluse - AP"),
                                 inclusion("o9", "Incluse")});
  console::RecordingConsole out;
  EXPECT_EQ(coherence_check(out, CompactJsonList::from_array(inclusions), organizations), CheckVerdict::Critical);
  EXPECT_EQ(test::styled_output(out),
            "\n<bold>═══ Coherence Check ═══</bold>\n\n"
            "✗ <red>TOTAL - Stats(4/1/3/0) vs Detail(4/1/2/1)</red>\n"
            "  ✗ <red>Nice - Stats(1/0/1/0) vs Detail(1/0/0/1)</red>\n"
            "  ✗ <red>Unknown - Stats(1/0/1/0) vs Detail(0/0/0/0)</red>\n");
}

// A reports one patient too many and B one too few, so the total agrees at 2/0/2/0 and stays
// green. The verdict must still be critical, because the organization lines count on their own.
TEST(CoherenceCheck, OrganizationDifferencesThatCancelOutStillCount) {
  Json organizations = Json::array({{{"id", "a"}, {"name", "A"}, {"patients_count", 2}, {"included_count", 2}},
                                    {{"id", "b"}, {"name", "B"}, {"patients_count", 0}}});
  Json inclusions = Json::array({inclusion("a", "Incluse"), inclusion("b", "Incluse")});
  console::RecordingConsole out;
  EXPECT_EQ(coherence_check(out, CompactJsonList::from_array(inclusions), organizations), CheckVerdict::Critical);
  auto texts = out.texts();
  // Three heading lines, the total and two organizations make six; the assertion stops the test
  // before texts[3] to texts[5] could be read out of range.
  ASSERT_EQ(texts.size(), 6u);
  EXPECT_EQ(texts[3], "✓ TOTAL - Stats(2/0/2/0) vs Detail(2/0/2/0)");
  EXPECT_EQ(texts[4], "  ✗ A - Stats(2/0/2/0) vs Detail(1/0/1/0)");
  EXPECT_EQ(texts[5], "  ✗ B - Stats(0/0/0/0) vs Detail(1/0/1/0)");
}

// Records are checked in place, whatever shape the records and their groups
// have: a record without an organization or a status still counts as a
// patient of the study.
TEST(CoherenceCheck, RecordsOfAnyShapeAreCountedInPlace) {
  // The third organization has no identifier, so its recount filters nothing and shows the whole
  // study, 10/0/2/1.
  Json organizations = Json::array({{{"id", "o1"}, {"name", "Lyon"}, {"patients_count", 3}, {"included_count", 1}},
                                    {{"id", 2}, {"name", "Nice"}, {"patients_count", 1}}, {{"name", "No id"}}});
  // Ten elements give ten patients whatever their type. Two are included, one of them without an
  // organization, and the record stored under 2.0 is found for Nice, whose identifier is 2.
  Json inclusions = Json::array({inclusion("o1", "Incluse"), inclusion(2.0, "Pré-incluse - AP"), inclusion("o1", nullptr),
                                 Json{{"Other", 1}, {"Inclusion", {{"Inclusion_Status", "Incluse"}}}},
                                 Json{{"Patient_Identification", "not a map"}, {"Inclusion", Json::array({1})}},
                                 Json{{"Patient_Identification", nullptr}}, nullptr, 7, Json::array({"o1"}),
                                 Json::object()});
  console::RecordingConsole out;
  EXPECT_EQ(coherence_check(out, CompactJsonList::from_array(inclusions), organizations), CheckVerdict::Critical);
  // Lyon's third record is a list, not a map: it has no organization.
  EXPECT_EQ(test::styled_output(out),
            "\n<bold>═══ Coherence Check ═══</bold>\n\n"
            "✗ <red>TOTAL - Stats(4/0/1/0) vs Detail(10/0/2/1)</red>\n"
            "  ✗ <red>Lyon - Stats(3/0/1/0) vs Detail(2/0/1/0)</red>\n"
            "  ✗ <red>Nice - Stats(1/0/0/0) vs Detail(1/0/0/1)</red>\n"
            "  ✗ <red>No id - Stats(0/0/0/0) vs Detail(10/0/2/1)</red>\n");
}

}  // namespace
}  // namespace ov::quality_checks
