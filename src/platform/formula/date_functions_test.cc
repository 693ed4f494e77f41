#include <gtest/gtest.h>

#include <cstdio>

#include "platform/formula/formula_test_support.h"

namespace ov::formula {
namespace {

// A1 = 2024-03-15 18:00 (45366.75), A2 = "2024-03-01" as text, A3:A4 =
// holidays 2024-03-15 and a text; B1 = #N/A.
class DateFunctionsTest : public test::FormulaCasesTest {
 protected:
  explicit DateFunctionsTest(DateSystem dates = DateSystem::k1900) : FormulaCasesTest(dates) {
    book_.set_value(sheet_, 1, 1, 45366.75);
    book_.set_value(sheet_, 2, 1, std::string("2024-03-01"));
    book_.set_value(sheet_, 3, 1, 45366.0);
    book_.set_value(sheet_, 4, 1, std::string("x"));
    book_.set_value(sheet_, 1, 2, Error::kNA);
  }
};

TEST_F(DateFunctionsTest, DatesAndTheirParts) {
  const Case cases[] = {
      {"DATE(2024,3,15)", "45366"},
      {"DATE(1900,1,1)", "1"},  // LibreOffice gives 2: its day 1 is 1899-12-31 and it has no 1900-02-29
      {"DATE(1900,2,29)", "60"},  // the day Excel's 1900 calendar invents
      {"DATE(1900,1,32)", "32"},
      {"DATE(1900,222,1)", "6727"},
      {"DATE(24,1,1)", "8767"},  // years below 1900 count from 1900; LibreOffice reads 24 as 2024
      {"DATE(2024,0,0)", "45260"},
      {"DATE(-1,1,1)", "#NUM!"},
      {"DATE(10000,1,1)", "#NUM!"},  // LibreOffice gives 2958466
      {"DATE(1900,1,-1)", "#NUM!"},  // LibreOffice gives 0
      {"DATEVALUE(\"2024-03-15\")", "45366"},
      {"DATEVALUE(\"2024-03-15 14:30\")", "45366"},
      {"DATEVALUE(\"15-Mar-2024\")", "(no result)"},  // a month name: read so only in English
      {"DATEVALUE(\"123\")", "#VALUE!"},
      {"DATEVALUE(45366)", "#VALUE!"},
      {"TIME(12,0,0)", "0.5"},
      {"TIMEVALUE(\"18:00\")", "0.75"},
      {"TIMEVALUE(\"18:00\")", "0.75"},
      {"TIMEVALUE(\"6:00 PM\")", "(no result)"},  // AM/PM: read so only in English
      {"TIMEVALUE(\"2024-03-15 06:00\")", "0.25"},
      {"TIMEVALUE(\"2024-03-15\")", "0"},  // the date part is ignored
      {"TIMEVALUE(\"12\")", "#VALUE!"},
      {"TIMEVALUE(0.5)", "#VALUE!"},
      {"TIME(27,0,0)", "0.125"},
      {"TIME(0,-1,0)", "#NUM!"},  // LibreOffice gives #VALUE!
      {"TIME(1,-30,0)", "0.0208333333333333"},
      {"YEAR(A1)", "2024"},
      {"MONTH(A1)", "3"},
      {"DAY(A1)", "15"},
      {"YEAR(A2)", "2024"},  // a date text
      {"DAY(0)", "0"},  // LibreOffice gives 30 (1899-12-30)
      {"DAY(45366.9999999)", "16"},  // rounded to the second: the next day; LibreOffice gives 15
      {"MONTH(60)", "2"},
      {"YEAR(-1)", "#NUM!"},  // LibreOffice gives 1899
      {"YEAR(B1)", "#N/A"},
      {"HOUR(A1)", "18"},
      {"MINUTE(TIME(0,15,0))", "15"},
      {"SECOND(TIME(0,0,15))", "15"},
      {"HOUR(0.9999999)", "0"},  // rounds to the next day's midnight; LibreOffice gives 23
      {"SECOND(\"12:34:56\")", "56"},
  };
  expect_all(cases);
}

TEST_F(DateFunctionsTest, CalendarArithmetic) {
  const Case cases[] = {
      {"EDATE(DATE(2024,1,31),1)", "45351"},
      {"EDATE(A1,-1)", "45337"},
      {"EDATE(DATE(1900,1,31),-1)", "#NUM!"},  // LibreOffice gives 1
      {"EOMONTH(A1,0)", "45382"},
      {"EOMONTH(A1,-2)", "45322"},
      {"DATEDIF(DATE(2020,2,29),DATE(2024,2,28),\"Y\")", "3"},
      {"DATEDIF(DATE(2023,1,15),A1,\"ym\")", "2"},
      {"DATEDIF(DATE(2023,1,15),A1,\"md\")", "0"},
      {"DATEDIF(A1,DATE(2023,1,15),\"d\")", "#NUM!"},  // LibreOffice gives #VALUE!
      {"DATEDIF(DATE(2023,1,15),A1,\"w\")", "#NUM!"},
      {"DAYS(A1,A2)", "14.75"},  // numbers as they are; the text is a day
      {"DAYS(\"2024-03-01\",\"2024-02-01\")", "29"},
      {"WEEKDAY(A1)", "6"},
      {"WEEKDAY(A1,2)", "5"},
      {"WEEKDAY(A1,3)", "4"},
      {"WEEKDAY(A1,4)", "#NUM!"},
      {"WEEKNUM(DATE(2024,1,7))", "2"},
      {"WEEKNUM(DATE(2024,1,7),2)", "1"},
      {"WEEKNUM(DATE(2021,1,1),21)", "53"},
      {"ISOWEEKNUM(DATE(2024,12,30))", "1"},
      {"NETWORKDAYS(DATE(2024,3,1),DATE(2024,3,31))", "21"},
      {"NETWORKDAYS(DATE(2024,3,1),DATE(2024,3,31),A3)", "20"},
      {"NETWORKDAYS(DATE(2024,3,31),DATE(2024,3,1))", "-21"},
      {"NETWORKDAYS(DATE(2024,3,1),DATE(2024,3,31),A3:A4)", "#VALUE!"},  // LibreOffice passes over the text and gives 20
      {"NETWORKDAYS.INTL(DATE(2024,3,1),DATE(2024,3,31),11)", "26"},
      {"NETWORKDAYS.INTL(DATE(2024,3,1),DATE(2024,3,31),\"0000011\")", "21"},
      {"NETWORKDAYS.INTL(DATE(2024,3,1),DATE(2024,3,31),\"1111111\")", "0"},
      {"WORKDAY.INTL(A1,1,\"1111111\")", "#VALUE!"},
      {"WORKDAY(DATE(2024,3,14),1,A3)", "45369"},
      {"WORKDAY(A1,-5)", "45359"},
      {"WORKDAY.INTL(A1,1,7)", "45368"},  // Friday and Saturday off: Sunday works,
  };
  expect_all(cases);
}

// The 1904 system numbers days from 1904-01-01; the date functions give and
// read its serials.
class DateFunctions1904Test : public DateFunctionsTest {
 protected:
  DateFunctions1904Test() : DateFunctionsTest(DateSystem::k1904) {}
};

TEST_F(DateFunctions1904Test, SerialsCountFrom1904) {
  const Case cases[] = {
      {"DATE(1904,1,1)", "0"},
      {"DATE(2024,3,15)", "43904"},
      {"DATE(1900,1,1)", "#NUM!"},
      {"YEAR(0)", "1904"},
      {"WEEKDAY(0)", "6"},  // 1904-01-01 was a Friday
      {"DATEVALUE(\"2024-03-15\")", "43904"},
      {"EOMONTH(0,1)", "59"},
  };
  expect_all(cases);
}

}  // namespace
}  // namespace ov::formula
