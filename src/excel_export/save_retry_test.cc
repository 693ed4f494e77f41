/*
 * Runs the retry loop without real waiting: the wait function given to the run is the fixture's
 * pause(), which records each delay and can clear the output path between two attempts.
 */
#include "excel_export/save_retry.h"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/console/recording_console.h"
#include "platform/testing/log_capture.h"
#include "platform/testing/scratch_dir.h"
#include "platform/testing/xlsx_builder.h"

namespace ov::excel_export {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;

// An output path taken by a folder, as a file locked by another program
// would be: every save attempt there fails until the folder goes.
class SaveRetry : public ::testing::Test {
 protected:
  void SetUp() override {
    ov::test::XlsxBuilder(dir.file("tpl.xlsx")).cell("Data", 0, 0, "kept");
    fs::create_directory(blocked);
  }

  void pause(double seconds) {
    pauses.push_back(seconds);
    // The count is at least 1 here, so the default of 0 leaves the folder in place for good.
    if (pauses.size() == free_after_pauses) fs::remove(blocked);
  }

  void save() {
    auto book = engine::open_document(dir.file("tpl.xlsx"));
    save_workbook_with_retry(context, *book, blocked);
  }

  // Members are initialised in this order, and it matters: `blocked` needs `dir`, `run` needs
  // `console` and `dir`, and `context` needs `run`.
  ov::test::ScratchDir dir;
  std::string blocked = dir.file("out.xlsx");
  std::vector<double> pauses;
  std::size_t free_after_pauses = 0;
  console::RecordingConsole console;
  RunContext run{console, dir.path(), {}, [this](double seconds) { pause(seconds); }};
  ExportContext context{run};
};

TEST_F(SaveRetry, AFileFreedBeforeTheThirdAttemptIsSaved) {
  ov::test::LogCapture log;
  // The second pause follows attempt 2, so the path is free when attempt 3 starts.
  free_after_pauses = 2;
  save();
  EXPECT_THAT(pauses, ElementsAre(0.5, 0.5));
  EXPECT_TRUE(fs::is_regular_file(blocked));
  auto lines = log.lines();
  // One warning for each failed attempt; the info lines of the save are not among the captured
  // ones.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], MatchesRegex("WARNING - SaveAs failed on attempt 1: IoError: Cannot save to '.*out\\.xlsx': it "
                                     "is a folder - Retrying in 0\\.5s\\.\\.\\."));
}

TEST_F(SaveRetry, ThreeRefusalsRaiseTheLastError) {
  ov::test::LogCapture log;
  EXPECT_THROW(save(), engine::EngineError);
  EXPECT_THAT(pauses, ElementsAre(0.5, 0.5));
  EXPECT_TRUE(fs::is_directory(blocked));
  auto lines = log.lines();
  // Two warnings, then the error that replaces a third.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_THAT(lines[2], MatchesRegex("ERROR - SaveAs failed on attempt 3: IoError: .* - All 3 retry attempts exhausted"));
}

}  // namespace
}  // namespace ov::excel_export
