#include "platform/console/progress_bar.h"

#include <sstream>

#include <gtest/gtest.h>

#include "platform/console/recording_console.h"

namespace ov::console {
namespace {

const BarLayout default_layout;  // 4, 4, 8, 10


TEST(ProgressBarLayout, ShowsPercentCountsTimesAndRate) {
  BarSnapshot s{left_aligned("Overall Progress", 52), "incl.", 352, 1000, 100.0, ""};
  std::string line = format_bar_line(s, default_layout, 140);
  EXPECT_EQ(line.substr(0, 59), left_aligned("Overall Progress", 52) + ":  35%|");
  EXPECT_TRUE(line.ends_with("  352/1000 [01:40   <   03:04, 3.52incl./s]")) << line;
  EXPECT_EQ(character_count(line), 140u);
}

TEST(ProgressBarLayout, PadsShortValuesAndMarksUnknownRemainingTime) {
  BarSnapshot s{"Fetching", "orgs.", 0, 7, 0.0, ""};
  std::string line = format_bar_line(s, default_layout, 80);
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

TEST(ProgressBarLayout, BarFillsTheWidthLeft) {
  BarSnapshot half{"d", "u", 5, 10, 5.0, ""};
  std::string line = format_bar_line(half, default_layout, 60);
  EXPECT_EQ(character_count(line), 60u);
  std::string bar = line.substr(line.find('|') + 1);
  bar = bar.substr(0, bar.find("    5/10"));
  EXPECT_EQ(character_count(bar), 60u - character_count("d:  50%|") - character_count("    5/10   [00:05   <   00:05,    1.00u/s]"));
  EXPECT_NE(bar.find("█"), std::string::npos);
  // More items than announced: the bar stops full, the percentage tells.
  BarSnapshot over{"d", "u", 15, 10, 5.0, ""};
  EXPECT_TRUE(format_bar_line(over, default_layout, 60).starts_with("d: 150%|")) << format_bar_line(over, default_layout, 60);
}

// What a 52-character description keeps as the terminal narrows: the bar
// shrinks to its minimum, then the time block goes, then the description is
// cut; the line never exceeds the width.
TEST(ProgressBarLayout, LineFitsEveryWidthGivingWayInOrder) {
  const std::string description = left_aligned("Overall Progress", 52);
  const std::string org = left_aligned("12/143", 9) + " - " + left_aligned("Hôpital Édouard-Herriot de Lyon, service", 40);
  struct Case {
    std::string description;
    int width;
    bool time_block;
    std::size_t description_kept;  // characters of the description shown
  };
  const Case cases[] = {
      {description, 159, true, 52},  // room for everything
      {description, 113, true, 52},  // the bar at its minimum of 10 cells
      {description, 112, false, 52}, // one less: the time block goes first
      {description, 79, false, 52},  // 80 columns
      {description, 78, false, 51},  // then the description gives way
      {description, 59, false, 32},  // 60 columns
      {org, 59, false, 32},
      {description, 28, false, 1},
  };
  for (const auto& c : cases) {
    BarSnapshot s{c.description, "incl.", 1234, 2938, 65.0, ""};
    std::string line = format_bar_line(s, default_layout, c.width);
    SCOPED_TRACE(testing::Message() << c.width << ": " << line);
    EXPECT_LE(character_count(line), static_cast<std::size_t>(c.width));
    EXPECT_EQ(line.find('[') != std::string::npos, c.time_block);
    EXPECT_EQ(character_count(line.substr(0, line.find(":  42%|"))), c.description_kept);
    EXPECT_NE(line.find(" 1234/2938"), std::string::npos);
  }
  // Narrower than any bar: the line itself is cut.
  BarSnapshot s{description, "incl.", 1234, 2938, 65.0, ""};
  for (int width : {20, 5, 1}) EXPECT_EQ(character_count(format_bar_line(s, default_layout, width)), static_cast<std::size_t>(width));
  EXPECT_EQ(format_bar_line(s, default_layout, 0), "");
}

TEST(ProgressBarLayout, CutThroughANameShowsAnEllipsis) {
  BarSnapshot s{"1/3       - Hôpital Édouard-Herriot de Lyon", "Incl.", 1, 3, 1.0, ""};
  std::string line = format_bar_line(s, default_layout, 42);
  EXPECT_TRUE(line.starts_with("1/3       - Hô…:  33%|")) << line;
}

TEST(ProgressBarLayout, RemainingTimeWaitsForTheSlowestPart) {
  // 900 of 1000 items in 90 s: 10 s left at the overall pace, but one part
  // still needs 25 s.
  BarSnapshot s{"Overall", "incl.", 900, 1000, 90.0, ""};
  EXPECT_NE(format_bar_line(s, default_layout, 159).find("<   00:10,"), std::string::npos);
  s.remaining_floor_seconds = 25;
  EXPECT_NE(format_bar_line(s, default_layout, 159).find("<   00:25,"), std::string::npos);
  s.remaining_floor_seconds = 3;  // a floor below the pace changes nothing
  EXPECT_NE(format_bar_line(s, default_layout, 159).find("<   00:10,"), std::string::npos);
  EXPECT_FALSE(remaining_seconds({"x", "u", 0, 10, 5.0, ""}).has_value());
}

TEST(ProgressBarLayout, CharactersNotBytesForAccentedDescriptions) {
  EXPECT_EQ(first_characters("Hôpital Édouard-Herriot de Lyon, service de néphrologie", 20), "Hôpital Édouard-Herr");
  EXPECT_EQ(character_count(left_aligned("Hôpital", 9)), 9u);
  EXPECT_EQ(left_aligned("12/143", 9), "12/143   ");
  EXPECT_EQ(first_characters("short", 40), "short");
}

TEST(ProgressBar, OffATerminalCountsWithoutDrawing) {
  RecordingConsole off_terminal;
  auto silent = open_progress_bar(off_terminal, {"x", "u", 1, 0, true, default_layout});
  silent->advance();
  silent->close();
  silent->advance();  // after closing: ignored
  EXPECT_EQ(silent->count(), 1);
  EXPECT_TRUE(silent->closed());
  EXPECT_TRUE(off_terminal.output().empty());
}

}  // namespace
}  // namespace ov::console
