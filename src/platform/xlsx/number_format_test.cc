#include "platform/xlsx/number_format.h"

#include <gtest/gtest.h>

namespace ov::xlsx {
namespace {

TEST(NumberFormat, FormatKinds) {
  constexpr auto N = FormatKind::Number;
  constexpr auto D = FormatKind::Date;
  constexpr auto E = FormatKind::Duration;
  struct Case {
    const char* code;
    FormatKind kind;
  };
  const Case cases[] = {
      {"yyyy-mm-dd", D},        {"dd/mm/yyyy\\ hh:mm", D}, {"h:mm AM/PM", D},          {"[h]:mm:ss", E},
      {"[hh]:mm:ss", E},        {"[mm]:ss", E},            {"[s].00", E},              {"[Red][h]:mm", E},
      {"[$-409]mmmm d, yyyy", D}, {"General", N},          {"0.00", N},                {"#,##0.00 \"days\"", N},
      {"0.00E+00", N},          {"[Red]0.00", N},          {"[Magenta]0", N},          {"\\d0", N},
      {"_(* #,##0_)", N},       {"0;[Red]-0;\"zero\";@", N}, {"@", N},                 {"\"unterminated", N},
      {"0 \"m\"", N},           {"0;[h]:mm", N},
  };
  for (const Case& c : cases) EXPECT_EQ(format_code_kind(c.code), c.kind) << c.code;
  for (int id : {14, 18, 22, 45, 47}) EXPECT_EQ(builtin_format_kind(id), D) << id;
  EXPECT_EQ(builtin_format_kind(46), E);
  for (int id : {0, 2, 13, 23, 44, 48, 49}) EXPECT_EQ(builtin_format_kind(id), N) << id;
}

TEST(NumberFormat, DurationsCountHoursPastADay) {
  EXPECT_EQ(duration_text(10.6320601851852), "255:10:10");
  EXPECT_EQ(duration_text(0.5), "12:00:00");
  EXPECT_EQ(duration_text(0), "0:00:00");
  EXPECT_EQ(duration_text(-1.25), "-30:00:00");
  EXPECT_FALSE(duration_text(1.0 / 0.0));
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
  EXPECT_EQ(iso_to_serial("08:30:00"), 0.3541666666666667) << "a time of day alone";
  EXPECT_EQ(iso_to_serial("T18:00"), 0.75);
  EXPECT_EQ(iso_to_serial("12:00:00.250Z"), 0.5);
  EXPECT_FALSE(iso_to_serial("25:00:00"));
  EXPECT_FALSE(iso_to_serial("2024-13-01"));
  EXPECT_FALSE(iso_to_serial("yesterday"));
}

}  // namespace
}  // namespace ov::xlsx
