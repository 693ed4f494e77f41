#include "platform/xlsx/number_format.h"

#include <gtest/gtest.h>

namespace ov::xlsx {
namespace {

TEST(NumberFormat, DateFormatCodes) {
  struct Case {
    const char* code;
    bool date;
  };
  const Case cases[] = {
      {"yyyy-mm-dd", true},        {"dd/mm/yyyy\\ hh:mm", true}, {"h:mm AM/PM", true},   {"[h]:mm:ss", true},
      {"[$-409]mmmm d, yyyy", true}, {"General", false},         {"0.00", false},        {"#,##0.00 \"days\"", false},
      {"0.00E+00", false},         {"[Red]0.00", false},         {"\\d0", false},         {"_(* #,##0_)", false},
      {"0;[Red]-0;\"zero\";@", false}, {"@", false},             {"\"unterminated", false}, {"0 \"m\"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_date_format_code(c.code), c.date) << c.code;
  for (int id : {14, 18, 22, 45, 47}) EXPECT_TRUE(is_builtin_date_format(id)) << id;
  for (int id : {0, 2, 13, 23, 44, 48, 49}) EXPECT_FALSE(is_builtin_date_format(id)) << id;
}

TEST(NumberFormat, SerialDaysToText) {
  struct Case {
    double serial;
    const char* text;
  };
  const Case cases[] = {
      {1, "1900-01-01 00:00:00"},      {59, "1900-02-28 00:00:00"},      {61, "1900-03-01 00:00:00"},
      {45292, "2024-01-01 00:00:00"},  {45292.75, "2024-01-01 18:00:00"}, {45292.999999, "2024-01-02 00:00:00"},
      {0.5, "1899-12-30 12:00:00"},    {2958465, "9999-12-31 00:00:00"}, {45352.3541666667, "2024-03-01 08:30:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(serial_to_text(c.serial), c.text) << c.serial;
  EXPECT_FALSE(serial_to_text(-1));
  EXPECT_FALSE(serial_to_text(2958466));
  EXPECT_FALSE(serial_to_text(1.0 / 0.0));
  EXPECT_EQ(iso_to_serial("2024-01-01T18:00:00Z"), 45292.75);
  EXPECT_EQ(iso_to_serial("1900-03-01"), 61);
  EXPECT_EQ(iso_to_serial("1900-02-28"), 59);
  EXPECT_FALSE(iso_to_serial("2024-13-01"));
  EXPECT_FALSE(iso_to_serial("yesterday"));
}

}  // namespace
}  // namespace ov::xlsx
