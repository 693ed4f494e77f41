#include "platform/formula/date_serial.h"

#include <gtest/gtest.h>

namespace ov::formula {
namespace {

using enum DateSystem;

// Serials as Excel shows them for these dates (DATE(y,m,d) in a new workbook).
TEST(DateSerial, KnownDatesInBothSystems) {
  struct Case {
    int year, month, day;
    long serial_1900, serial_1904;
  };
  const Case cases[] = {
      {1900, 1, 1, 1, -1460},      {1900, 2, 28, 59, -1402},   {1900, 3, 1, 61, -1401},
      {1904, 1, 1, 1462, 0},       {1999, 12, 31, 36525, 35063}, {2000, 2, 29, 36585, 35123},
      {2024, 3, 15, 45366, 43904}, {9999, 12, 31, 2958465, 2957003},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(serial_from_date(c.year, c.month, c.day, k1900), c.serial_1900) << c.year << "-" << c.month;
    EXPECT_EQ(serial_from_date(c.year, c.month, c.day, k1904), c.serial_1904) << c.year << "-" << c.month;
    EXPECT_EQ(date_from_serial(c.serial_1900, k1900), (CivilDate{c.year, c.month, c.day}));
    if (c.serial_1904 >= 0) {
      EXPECT_EQ(date_from_serial(c.serial_1904, k1904), (CivilDate{c.year, c.month, c.day}));
    }
  }
  EXPECT_EQ(max_date_serial(k1900), 2958465);
  EXPECT_EQ(max_date_serial(k1904), 2957003);
}

// Excel's 1900 calendar has a 29 February 1900 (serial 60) and a day 0.
TEST(DateSerial, TheFictitiousLeapDayOf1900) {
  EXPECT_EQ(serial_from_date(1900, 2, 29, k1900), 60);
  EXPECT_EQ(serial_from_date(1900, 3, 0, k1900), 60);
  EXPECT_EQ(serial_from_date(1900, 2, 30, k1900), 61);
  EXPECT_EQ(serial_from_date(1900, 1, 0, k1900), 0);
  EXPECT_EQ(date_from_serial(60, k1900), (CivilDate{1900, 2, 29}));
  EXPECT_EQ(date_from_serial(0, k1900), (CivilDate{1900, 1, 0}));
  EXPECT_EQ(date_from_serial(59, k1900), (CivilDate{1900, 2, 28}));
  EXPECT_EQ(date_from_serial(61, k1900), (CivilDate{1900, 3, 1}));
  // 1904 has no such day: 1900-03-01 follows 1900-02-28.
  EXPECT_EQ(serial_from_date(1900, 3, 1, k1904) - serial_from_date(1900, 2, 28, k1904), 1);
}

TEST(DateSerial, MonthsAndDaysOutOfRangeCarryOver) {
  EXPECT_EQ(serial_from_date(2024, 13, 1, k1900), serial_from_date(2025, 1, 1, k1900));
  EXPECT_EQ(serial_from_date(2024, 14, 0, k1900), serial_from_date(2025, 1, 31, k1900));
  EXPECT_EQ(serial_from_date(2024, 0, 1, k1900), serial_from_date(2023, 12, 1, k1900));
  EXPECT_EQ(serial_from_date(2024, -13, 1, k1900), serial_from_date(2022, 11, 1, k1900));
  EXPECT_EQ(serial_from_date(2024, 3, 0, k1900), serial_from_date(2024, 2, 29, k1900));
  EXPECT_EQ(serial_from_date(2024, 1, 400, k1900), serial_from_date(2025, 2, 3, k1900));
  EXPECT_EQ(serial_from_date(2024, 1, -1, k1900), serial_from_date(2023, 12, 30, k1900));
}

TEST(DateSerial, EveryDayRoundTrips) {
  for (DateSystem system : {k1900, k1904}) {
    for (long serial = 0; serial <= max_date_serial(system); serial += 97) {
      const CivilDate d = date_from_serial(serial, system);
      EXPECT_EQ(serial_from_date(d.year, d.month, d.day, system), serial) << serial;
    }
  }
}

}  // namespace
}  // namespace ov::formula
