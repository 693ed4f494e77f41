#include "excel_export/template_text.h"

#include <date/date.h>
#include <gtest/gtest.h>

#include "constants/constants.h"
#include "platform/testing/scratch_dir.h"

namespace ov::excel_export {
namespace {

using namespace std::chrono;

Microseconds at(int y, unsigned m, unsigned d, int hh, int mm, int ss, int micros = 0) {
  return Microseconds(date::sys_days(date::year(y) / m / d)) + hours(hh) + minutes(mm) + seconds(ss) +
         microseconds(micros);
}

TEST(ExportTemplateText, PatternsInUtcAndParisTime) {
  auto winter = template_variables_at(at(2025, 1, 31, 23, 30, 0));
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"{extract_date_time_french:%d/%m/%Y %H:%M}", "01/02/2025 00:30"},
      {"{extract_date_time_utc:%d/%m/%Y %H:%M}", "31/01/2025 23:30"},
      {"{extract_date_time_utc}", "2025-01-31 23:30:00+00:00"},
      {"{extract_date_time_french}", "2025-02-01 00:30:00+01:00"},
      {"Report_{extract_date_time_french:%Y%m%d_%H%M%S}.xlsx", "Report_20250201_003000.xlsx"},
      {"{extract_date_time_french:%A %d %B %Y, %a %b %p %j}", "Saturday 01 February 2025, Sat Feb AM 032"},
      {"{extract_date_time_french:%z %Z}", "+0100 CET"},
      {"{{literal}} {extract_date_time_utc:%Y} }}", "{literal} 2025 }"},
      {"no placeholder", "no placeholder"},
  };
  for (const auto& c : cases) EXPECT_EQ(evaluate_template_text(c.text, winter), c.expected) << c.text;

  auto summer = template_variables_at(at(2025, 7, 14, 10, 0, 0));
  EXPECT_EQ(evaluate_template_text("{extract_date_time_french:%H:%M %Z}", summer), "12:00 CEST");
  EXPECT_EQ(evaluate_template_text("{extract_date_time_french}", summer), "2025-07-14 12:00:00+02:00");
}

TEST(ExportTemplateText, FractionOfASecond) {
  auto vars = template_variables_at(at(2025, 1, 31, 23, 30, 0, 250000));
  EXPECT_EQ(evaluate_template_text("{extract_date_time_utc}", vars), "2025-01-31 23:30:00.250000+00:00");
  EXPECT_EQ(evaluate_template_text("{extract_date_time_utc:%S.%f}", vars), "00.250000");
}

TEST(ExportTemplateText, MissingVariableAndFormatErrors) {
  auto vars = template_variables_at(at(2025, 1, 31, 23, 30, 0));
  try {
    evaluate_template_text("Report_{report_date}.xlsx", vars);
    FAIL() << "no error";
  } catch (const MissingVariableError& e) {
    EXPECT_STREQ(e.what(), "'report_date'");
  }
  for (const char* bad : {"Report_{", "Report_}", "{}", "{0}", "{extract_date_time_utc", "{extract_date_time_utc!r}",
                          "{extract_date_time_utc.year}"}) {
    EXPECT_THROW(evaluate_template_text(bad, vars), TemplateFormatError) << bad;
  }
}

TEST(ExportTemplateText, VariablesFollowTheInclusionsFileModificationTime) {
  ov::test::ScratchDir dir;
  auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  auto before = floor<microseconds>(system_clock::now());
  auto without_file = prepare_template_variables();
  EXPECT_GE(without_file.at(EXTRACT_DATE_TIME_UTC).instant, before);

  { std::ofstream(INCLUSIONS_FILE_NAME) << "[]"; }
  auto july = at(2024, 7, 1, 8, 15, 0);
  std::filesystem::last_write_time(INCLUSIONS_FILE_NAME, file_clock::from_sys(july));
  auto vars = prepare_template_variables();
  std::filesystem::current_path(previous);
  EXPECT_EQ(vars.at(EXTRACT_DATE_TIME_UTC).instant, july);
  EXPECT_EQ(evaluate_template_text("{extract_date_time_french:%H:%M}", vars), "10:15");
}

}  // namespace
}  // namespace ov::excel_export
