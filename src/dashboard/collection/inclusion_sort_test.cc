/*
 * Checks which date texts are readable, the full ordering of inclusion records, and the text form
 * of elapsed times. The sort test builds records as JSON, converts them to the compact list for
 * sorting and back again to inspect the result.
 */
#include "dashboard/collection/inclusion_sort.h"

#include <gtest/gtest.h>

#include "dashboard/collection/elapsed_time.h"

namespace ov {
namespace {

// A discarded `date` leaves Inclusion_Date out altogether, while a null one would be stored as
// null.
Json record(const std::string& organisation, const Json& date, const std::string& pseudo) {
  Json r = {{"Patient_Identification", {{"Organisation_Name", organisation}, {"Pseudo", pseudo}}},
            {"Inclusion", Json::object()}};
  if (!date.is_discarded()) r["Inclusion"]["Inclusion_Date"] = date;
  return r;
}

TEST(InclusionDates, ReadAsDayMonthFourDigitYear) {
  struct Case {
    Json value;
    bool readable;
  };
  const Case cases[] = {{"05/03/2024", true}, {"5/3/2024", true},    {"31/12/1999", true}, {"29/02/2024", true},
                        {"29/02/2023", false}, {"05/03/24", false},  {"05-03-2024", false}, {"2024-03-05", false},
                        {"05/03/2024 ", false}, {"undefined", false}, {"", false},          {20240305, false},
                        {nullptr, false},       {"32/01/2024", false}, {"05/13/2024", false}};
  for (const auto& c : cases) EXPECT_EQ(parse_inclusion_date(&c.value).has_value(), c.readable) << c.value.dump();
  // Compared as texts, "5/3/2024" would come after "06/03/2024"; only the day counts put them in
  // the right order.
  Json earlier = "5/3/2024", later = "06/03/2024";
  EXPECT_LT(*parse_inclusion_date(&earlier), *parse_inclusion_date(&later));
  // A bare nullptr selects the pointer overload, which answers with nothing.
  EXPECT_FALSE(parse_inclusion_date(nullptr));
}

TEST(InclusionSort, OrganisationThenReadableDateThenPseudoAndStable) {
  Json inclusions = Json::array({
      record("Org B", "01/01/2020", "b1"),
      record("Org A", "undefined", "a-aaa"),      // unreadable: after every dated one
      record("Org A", "05/03/2024", "a-zzz"),
      record("Org A", Json::value_t::discarded, "a-000"),  // no date at all
      record("Org A", "5/3/2024", "a-mmm"),
      record("Org A", "01/12/2023", "a-yyy"),
      record("Org A", "", "a-aaa"),               // same key as the "undefined" one: keeps gathered order
  });
  // Two records share organisation, pseudo and an unreadable date; the marker on the later one is
  // what makes their final order visible.
  inclusions[6]["Patient_Identification"]["marker"] = "second";
  Json missing_everything = Json::object();
  inclusions.push_back(missing_everything);  // empty organisation name: first
  // The number 7 sorts as "7", ahead of "Org A" because digits precede letters in byte order.
  inclusions.push_back({{"Patient_Identification", {{"Organisation_Name", 7}, {"Pseudo", "number"}}}});  // "7"
  // A null name ties with the record that has no fields; neither has a date, so the missing pseudo
  // puts that record before "null".
  inclusions.push_back({{"Patient_Identification", {{"Organisation_Name", nullptr}, {"Pseudo", "null"}}}});  // ""
  CompactJsonList compact = CompactJsonList::from_array(inclusions);
  sort_inclusions(compact);
  inclusions = compact.to_json();
  std::vector<std::string> order;
  for (const auto& r : inclusions) {
    order.push_back(r.contains("Patient_Identification") ? r["Patient_Identification"]["Pseudo"].get<std::string>()
                                                          : "<empty>");
  }
  // a-mmm and a-zzz carry the same day written in two ways, so pseudo decides between them. The
  // undated a-000 likewise precedes both a-aaa records.
  EXPECT_EQ(order, (std::vector<std::string>{"<empty>", "null", "number", "a-yyy", "a-mmm", "a-zzz", "a-000", "a-aaa",
                                              "a-aaa", "b1"}));
  // Positions 7 and 8 hold the two a-aaa records; the marked one must still be second.
  EXPECT_FALSE(inclusions[7]["Patient_Identification"].contains("marker"));
  EXPECT_EQ(inclusions[8]["Patient_Identification"]["marker"], "second");
}

TEST(ElapsedTime, HoursMinutesSecondsMicrosecondsAndDays) {
  using std::chrono::microseconds;
  struct Case {
    long long micros;
    const char* text;
  };
  // Hours are not padded, the fraction appears only when it is not zero and then has six digits,
  // and "day" takes a plural. In the last case 3,723.5 seconds past two days give 1:02:03.500000.
  const Case cases[] = {{0, "0:00:00"},
                        {5'000'000, "0:00:05"},
                        {65'123'456, "0:01:05.123456"},
                        {3'600'000'001, "1:00:00.000001"},
                        {86'400'000'000, "1 day, 0:00:00"},
                        {2 * 86'400'000'000LL + 3'723'500'000, "2 days, 1:02:03.500000"}};
  for (const auto& c : cases) EXPECT_EQ(format_elapsed_time(microseconds(c.micros)), c.text);
  // Only the start is compared, because a few microseconds pass between the two clock readings.
  EXPECT_TRUE(elapsed_time_line(std::chrono::steady_clock::now()).starts_with("Elapsed time : 0:00:00"));
}

}  // namespace
}  // namespace ov
