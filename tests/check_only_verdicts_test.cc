// The check-only modes through the real program, as a daily job runs them:
// the verdict says when the non-regression check did not run and why, a
// file named on the command line that is missing or an earlier file that
// cannot be read ends with status 2, and file names count only right after
// --check-only.
#include <filesystem>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "platform/json/json_file.h"
#include "program_runner.h"

namespace {

namespace fs = std::filesystem;

// A folder with the delivered configuration and the given files.
fs::path folder_with(const std::string& name, const std::map<std::string, std::string>& files) {
  auto dir = ov::test::fresh_folder(name);
  fs::create_directory_symlink(fs::path(OV_SOURCE_DIR) / "config", dir / "config");
  for (const auto& [file, content] : files) std::ofstream(dir / file) << content;
  return dir;
}

TEST(E2eCheckOnlyVerdicts, SkippedComparisonsAreNamedAndFaultsEndWithStatus2) {
  const std::map<std::string, std::string> current = {{"orvanel_inclusions.json", "[]"},
                                                       {"orvanel_organizations.json", "[]"}};
  auto with = [&current](std::map<std::string, std::string> more) {
    more.insert(current.begin(), current.end());
    return more;
  };
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::map<std::string, std::string> files;
    int status;
    std::string skipped;  // the summary's "non-regression: skipped (...)", empty when compared
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"first run", {"--check-only"}, current, 0, "no earlier file 'orvanel_inclusions_old.json'",
       {"⚠ No old inclusions file found at 'orvanel_inclusions_old.json', skipping non-regression check",
        "✓ All checks passed successfully!", "Quality checks  : passed, non-regression skipped"}},
      {"truncated earlier file", {"--check-only"}, with({{"orvanel_inclusions_old.json", "[{\"Patient"}}), 2,
       "earlier file 'orvanel_inclusions_old.json' cannot be read",
       {"⚠ No old inclusions file found at 'orvanel_inclusions_old.json', skipping non-regression check",
        "✓ All checks passed successfully!"}},
      {"named old file missing", {"--check-only", "orvanel_inclusions.json", "nope.json"}, current, 2,
       "no earlier file 'nope.json'",
       {"═══ CHECK ONLY COMPARE MODE ═══", "⚠ No old inclusions file found at 'nope.json', skipping non-regression check",
        "✓ All checks passed successfully!"}},
      {"names before the flag", {"a.json", "b.json", "--check-only"}, current, 0,
       "no earlier file 'orvanel_inclusions_old.json'",
       {"⚠ Unknown argument ignored: a.json", "⚠ Unknown argument ignored: b.json", "═══ CHECK ONLY MODE ═══"}},
  };
  for (const auto& c : cases) {
    auto dir = folder_with("check_only_verdicts", c.files);
    std::vector<std::string> args = {OV_PROGRAM, "--no-input"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto result = ov::test::run_program(args, dir, "");
    EXPECT_EQ(result.exit_code, c.status) << c.label << "\n" << result.out;
    for (const auto& line : c.lines) EXPECT_NE(result.out.find(line + "\n"), std::string::npos) << c.label << ": " << line << "\n" << result.out;
    EXPECT_NE(result.out.find("non-regression: skipped (" + c.skipped + ")\n"), std::string::npos) << c.label << "\n" << result.out;
    auto summary = ov::read_json_file(dir / "ov_dashboard_run.json");
    EXPECT_EQ(summary["exit_status"], c.status) << c.label;
    EXPECT_EQ(summary["checks"], "passed, non-regression skipped") << c.label;
    EXPECT_EQ(summary["non_regression"], "skipped (" + c.skipped + ")") << c.label;
  }
}

}  // namespace
