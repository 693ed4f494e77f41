#include "platform/formula/date_calc.h"

#include <gtest/gtest.h>

#include <vector>

namespace ov::formula {
namespace {

using enum DateSystem;

long d(int y, int m, int day) { return serial_from_date(y, m, day, k1900); }

TEST(DateCalc, DaysOfTheWeek) {
  EXPECT_EQ(day_of_week(1, k1900), 0);                  // 1900-01-01, a Sunday by Excel's count
  EXPECT_EQ(day_of_week(d(2024, 3, 15), k1900), 5);     // a Friday
  EXPECT_EQ(day_of_week(0, k1904), 5);                  // 1904-01-01, a Friday
  const std::tuple<int, int> types[] = {{1, 6}, {2, 5}, {3, 4}, {11, 5}, {12, 4}, {15, 1}, {16, 7}, {17, 6}};
  for (const auto& [type, number] : types) EXPECT_EQ(weekday_number(d(2024, 3, 15), type, k1900), number) << type;
  for (int bad : {0, 4, 10, 18}) EXPECT_FALSE(weekday_number(d(2024, 3, 15), bad, k1900)) << bad;
}

TEST(DateCalc, MonthsAddedClipTheDay) {
  EXPECT_EQ(add_months(d(2024, 1, 31), 1, k1900), d(2024, 2, 29));
  EXPECT_EQ(add_months(d(2023, 1, 31), 1, k1900), d(2023, 2, 28));
  EXPECT_EQ(add_months(d(2024, 3, 31), -1, k1900), d(2024, 2, 29));
  EXPECT_EQ(add_months(d(2024, 5, 15), -17, k1900), d(2022, 12, 15));
  EXPECT_EQ(add_months(d(1900, 1, 31), 1, k1900), 60);  // Excel's 1900-02-29
  EXPECT_FALSE(add_months(d(1900, 1, 31), -1, k1900));
  EXPECT_FALSE(add_months(d(9999, 12, 1), 1, k1900));
  EXPECT_EQ(end_of_month(d(2024, 1, 15), 1, k1900), d(2024, 2, 29));
  EXPECT_EQ(end_of_month(d(2024, 1, 15), 0, k1900), d(2024, 1, 31));
  EXPECT_EQ(end_of_month(d(2024, 1, 15), -1, k1900), d(2023, 12, 31));
  EXPECT_EQ(end_of_month(d(2024, 1, 15) - 1462, 1, k1904), d(2024, 2, 29) - 1462);
}

TEST(DateCalc, DateDifferences) {
  struct Case {
    long start, end;
    const char* unit;
    long expected;
  };
  const Case cases[] = {
      {d(2020, 2, 29), d(2024, 2, 28), "Y", 3},   {d(2020, 2, 29), d(2024, 2, 28), "m", 47},
      {d(2020, 2, 29), d(2024, 2, 28), "D", 1460}, {d(2023, 1, 15), d(2024, 3, 10), "YM", 1},
      {d(2023, 1, 15), d(2024, 3, 10), "MD", 24}, {d(2023, 1, 15), d(2024, 3, 20), "MD", 5},
      {d(2023, 1, 15), d(2024, 3, 10), "YD", 55}, {d(2023, 6, 15), d(2024, 3, 10), "YD", 269},
      {d(2024, 1, 31), d(2024, 3, 1), "MD", -1},  // Excel's own negative count
      {d(2024, 3, 1), d(2024, 3, 1), "Y", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(date_difference(c.start, c.end, c.unit, k1900), c.expected) << c.unit;
  EXPECT_FALSE(date_difference(d(2024, 1, 1), d(2024, 2, 1), "W", k1900));
}

TEST(DateCalc, WeekNumbers) {
  struct Case {
    long serial;
    int type, week;
  };
  const Case cases[] = {
      {d(2024, 1, 1), 1, 1},  {d(2024, 1, 6), 1, 1},   {d(2024, 1, 7), 1, 2},   {d(2024, 1, 7), 2, 1},
      {d(2024, 1, 8), 2, 2},  {d(2024, 12, 31), 1, 53}, {d(2023, 1, 1), 2, 1},  {d(2023, 1, 2), 2, 2},
      {d(2023, 1, 2), 17, 1}, {d(2023, 1, 1), 21, 52},  {d(2024, 3, 15), 11, 11}, {d(2024, 3, 15), 16, 11},
  };
  for (const Case& c : cases) EXPECT_EQ(week_number(c.serial, c.type, k1900), c.week) << c.serial << "/" << c.type;
  EXPECT_FALSE(week_number(d(2024, 1, 1), 3, k1900));
  EXPECT_EQ(iso_week_number(d(2021, 1, 1), k1900), 53);
  EXPECT_EQ(iso_week_number(d(2024, 12, 30), k1900), 1);
  EXPECT_EQ(iso_week_number(d(2024, 3, 15), k1900), 11);
  EXPECT_EQ(iso_week_number(d(2026, 1, 1), k1900), 1);
}

TEST(DateCalc, Weekends) {
  const Weekend saturday_sunday = *weekend_from_number(1);
  EXPECT_TRUE(saturday_sunday[6] && saturday_sunday[0] && !saturday_sunday[1]);
  const Weekend friday_saturday = *weekend_from_number(7);
  EXPECT_TRUE(friday_saturday[5] && friday_saturday[6] && !friday_saturday[0]);
  const Weekend sunday = *weekend_from_number(11);
  EXPECT_TRUE(sunday[0] && !sunday[6]);
  EXPECT_EQ(weekend_from_mask("0000011"), saturday_sunday);
  EXPECT_EQ(weekend_from_mask("0000001"), sunday);
  for (const char* bad : {"000011", "0000021", "00000111"}) EXPECT_FALSE(weekend_from_mask(bad)) << bad;
  const Weekend every_day = *weekend_from_mask("1111111");
  EXPECT_EQ(working_days(serial_from_date(2024, 3, 1, k1900), serial_from_date(2024, 3, 31, k1900), every_day, {}, k1900), 0);
  for (int bad : {0, 8, 10, 18}) EXPECT_FALSE(weekend_from_number(bad)) << bad;
}

TEST(DateCalc, WorkingDays) {
  const Weekend weekend = *weekend_from_number(1);
  const std::vector<long> none;
  EXPECT_EQ(working_days(d(2024, 3, 1), d(2024, 3, 31), weekend, none, k1900), 21);
  EXPECT_EQ(working_days(d(2024, 3, 31), d(2024, 3, 1), weekend, none, k1900), -21);
  EXPECT_EQ(working_days(d(2024, 3, 2), d(2024, 3, 3), weekend, none, k1900), 0);
  // A holiday counts once, and not at all on a weekend.
  const std::vector<long> holidays = {d(2024, 3, 15), d(2024, 3, 15), d(2024, 3, 16)};
  EXPECT_EQ(working_days(d(2024, 3, 1), d(2024, 3, 31), weekend, holidays, k1900), 20);
  EXPECT_EQ(add_working_days(d(2024, 3, 15), 1, weekend, none, k1900), d(2024, 3, 18));
  EXPECT_EQ(add_working_days(d(2024, 3, 15), -5, weekend, none, k1900), d(2024, 3, 8));
  EXPECT_EQ(add_working_days(d(2024, 3, 14), 1, weekend, holidays, k1900), d(2024, 3, 18));
  EXPECT_EQ(add_working_days(d(2024, 3, 15), 0, weekend, none, k1900), d(2024, 3, 15));
  EXPECT_EQ(add_working_days(d(2024, 3, 16), 1, weekend, none, k1900), d(2024, 3, 18));
}

}  // namespace
}  // namespace ov::formula
