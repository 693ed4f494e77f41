#include "excel_export/output_policy.h"

#include <fstream>

#include <gtest/gtest.h>

#include "platform/testing/log_capture.h"
#include "platform/testing/scratch_dir.h"

namespace ov::excel_export {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& p, const std::string& text = "old") { std::ofstream(p) << text; }
std::string read(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ExportOutputPolicy, IncrementTakesTheFirstFreeNumber) {
  ov::test::ScratchDir dir;
  fs::path report = dir.path() / "Report.xlsx";
  EXPECT_EQ(handle_output_exists(report, OutputAction::Increment), report);  // nothing there yet
  touch(report);
  touch(dir.path() / "Report_1.xlsx");
  EXPECT_EQ(handle_output_exists(report, OutputAction::Increment), dir.path() / "Report_2.xlsx");
  touch(dir.path() / "Report_3.xlsx");
  EXPECT_EQ(handle_output_exists(report, OutputAction::Increment), dir.path() / "Report_2.xlsx");
  EXPECT_EQ(read(report), "old");

  touch(dir.path() / "Report");
  EXPECT_EQ(handle_output_exists(dir.path() / "Report", OutputAction::Increment), dir.path() / "Report_1");
  touch(dir.path() / "Monthly.final.xlsx");
  EXPECT_EQ(handle_output_exists(dir.path() / "Monthly.final.xlsx", OutputAction::Increment),
            dir.path() / "Monthly.final_1.xlsx");
  touch(dir.path() / ".hidden");
  EXPECT_EQ(handle_output_exists(dir.path() / ".hidden", OutputAction::Increment), dir.path() / ".hidden_1");
  // A folder at the path counts as something there.
  fs::create_directory(dir.path() / "Folder.xlsx");
  EXPECT_EQ(handle_output_exists(dir.path() / "Folder.xlsx", OutputAction::Increment), dir.path() / "Folder_1.xlsx");
}

TEST(ExportOutputPolicy, BackupCopiesWithTimestampsThenUsesThePath) {
  ov::test::ScratchDir dir;
  fs::path report = dir.path() / "Report.xlsx";
  touch(report, "previous");
  touch(dir.path() / "Report_backup_1.xlsx", "older");
  auto when = fs::file_time_type::clock::now() - std::chrono::hours(48);
  fs::last_write_time(report, when);
  EXPECT_EQ(handle_output_exists(report, OutputAction::Backup), report);
  fs::path backup = dir.path() / "Report_backup_2.xlsx";
  EXPECT_EQ(read(backup), "previous");
  EXPECT_EQ(fs::last_write_time(backup), when);
  EXPECT_EQ(read(dir.path() / "Report_backup_1.xlsx"), "older");

  EXPECT_EQ(handle_output_exists(report, OutputAction::Overwrite), report);
}

TEST(ExportOutputPolicy, FailedBackupIsLoggedAndRaised) {
  ov::test::LogCapture log;
  ov::test::ScratchDir dir;
  fs::path folder = dir.path() / "Report.xlsx";
  fs::create_directory(folder);  // a folder cannot be copied as a file
  EXPECT_THROW(handle_output_exists(folder, OutputAction::Backup), std::exception);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].rfind("ERROR - Backup failed: ", 0), 0u);
  EXPECT_FALSE(fs::exists(dir.path() / "Report_backup_1.xlsx"));
}

}  // namespace
}  // namespace ov::excel_export
