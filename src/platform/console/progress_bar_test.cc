#include "platform/console/progress_bar.h"

#include <sstream>

#include <gtest/gtest.h>

#include "platform/console/recording_console.h"

namespace ov::console {
namespace {

const BarLayout layout;  // 4, 4, 8, 10


TEST(ProgressBarLayout, ShowsPercentCountsTimesAndRate) {
  BarSnapshot s{left_aligned("Overall Progress", 52), "incl.", 352, 1000, 100.0, ""};
  std::string line = format_bar_line(s, layout, 140);
  EXPECT_EQ(line.substr(0, 59), left_aligned("Overall Progress", 52) + ":  35%|");
  EXPECT_TRUE(line.ends_with("  352/1000 [01:40   <   03:04, 3.52incl./s]")) << line;
  EXPECT_EQ(character_count(line), 140u);
}

TEST(ProgressBarLayout, PadsShortValuesAndMarksUnknownRemainingTime) {
  BarSnapshot s{"Fetching", "orgs.", 0, 7, 0.0, ""};
  std::string line = format_bar_line(s, layout, 80);
  EXPECT_TRUE(line.starts_with("Fetching:   0%|")) << line;
  EXPECT_TRUE(line.ends_with("    0/7    [00:00   <       ?,   ?orgs./s]")) << line;
  EXPECT_EQ(character_count(line), 80u);
}

TEST(ProgressBarLayout, HoursAppearFromOneHourOn) {
  EXPECT_EQ(format_interval(0), "00:00");
  EXPECT_EQ(format_interval(59.9), "00:59");
  EXPECT_EQ(format_interval(3599), "59:59");
  EXPECT_EQ(format_interval(3725), "1:02:05");
  EXPECT_EQ(format_interval(36000 + 61), "10:01:01");
}

TEST(ProgressBarLayout, BarFillsTheWidthLeftAndLongPartsPushTheLine) {
  BarSnapshot half{"d", "u", 5, 10, 5.0, ""};
  std::string line = format_bar_line(half, layout, 60);
  EXPECT_EQ(character_count(line), 60u);
  std::string bar = line.substr(line.find('|') + 1);
  bar = bar.substr(0, bar.find("    5/10"));
  EXPECT_EQ(character_count(bar), 60u - character_count("d:  50%|") - character_count("    5/10   [00:05   <   00:05,    1.00u/s]"));
  EXPECT_NE(bar.find("█"), std::string::npos);
  // No room left: no bar cells at all, nothing cut.
  std::string narrow = format_bar_line(half, layout, 10);
  EXPECT_EQ(narrow, "d:  50%|    5/10   [00:05   <   00:05,    1.00u/s]");
  // More items than announced: the bar stops full, the percentage tells.
  BarSnapshot over{"d", "u", 15, 10, 5.0, ""};
  EXPECT_TRUE(format_bar_line(over, layout, 10).starts_with("d: 150%|"));
}

TEST(ProgressBarLayout, CharactersNotBytesForAccentedDescriptions) {
  EXPECT_EQ(first_characters("Hôpital Édouard-Herriot de Lyon, service de néphrologie", 20), "Hôpital Édouard-Herr");
  EXPECT_EQ(character_count(left_aligned("Hôpital", 9)), 9u);
  EXPECT_EQ(left_aligned("12/143", 9), "12/143   ");
  EXPECT_EQ(first_characters("short", 40), "short");
}

TEST(ProgressBar, DrawsOnlyWhenGivenATerminalStreamAndClearsRemovedRows) {
  std::ostringstream out;
  {
    ProgressBar bar({"org", "Incl.", 2, 3, false, layout}, &out);
    bar.advance();
    bar.advance();
    EXPECT_EQ(bar.count(), 2);
  }
  std::string drawn = out.str();
  EXPECT_TRUE(drawn.starts_with("\n\n\n\rorg:   0%|")) << drawn;  // three rows down
  EXPECT_NE(drawn.find("\x1b[3A"), std::string::npos);             // and back up
  EXPECT_TRUE(drawn.ends_with("\n\n\n\r\x1b[2K\x1b[3A\r"));         // removed when closed

  RecordingConsole off_terminal;
  auto silent = open_progress_bar(off_terminal, {"x", "u", 1, 0, true, layout});
  silent->advance();
  silent->close();
  EXPECT_EQ(silent->count(), 1);
  EXPECT_TRUE(silent->closed());
}

TEST(ProgressBar, KeptBarOnRowZeroEndsItsLine) {
  std::ostringstream out;
  ProgressBar bar({"overall", "incl.", 1, 0, true, layout}, &out);
  bar.advance();
  bar.close();
  bar.advance();  // after closing: ignored
  EXPECT_EQ(bar.count(), 1);
  EXPECT_TRUE(out.str().ends_with("]\x1b[K\r\n"));
}

}  // namespace
}  // namespace ov::console
