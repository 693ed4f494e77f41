// Hostile data files through the real program: every mode reads them with
// the same rules, and a file it refuses ends in that mode's own failure
// message, never in a crash.
#include <filesystem>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "platform/json/json_file.h"
#include "program_runner.h"

namespace {

namespace fs = std::filesystem;

// A record whose one field nests `levels` lists deep.
std::string deeply_nested_inclusions(int levels) {
  // The list, the record and the inner object already make three levels, so the total depth is
  // `levels` plus 3.
  return R"([{"Patient_Identification": {"Patient_Id": "P1", "Deep": )" + std::string(levels, '[') +
         std::string(levels, ']') + "}}]";
}

// One small valid record, used where a file must be accepted, so that a failure can come only from
// the other file or from the bytes put in front of it.
const std::string kRecords = R"([{"Patient_Identification": {"Patient_Id": "P1", "Organisation_Id": 1}}])";
const std::string kByteOrderMark = "\xEF\xBB\xBF";

// Builds a folder that the program can start in without a collection. An empty `previous` leaves
// the old inclusions file out altogether, which is not the same as writing an empty one.
fs::path folder_with_inclusions(const std::string& name, const std::string& inclusions, const std::string& previous = "") {
  auto dir = ov::test::fresh_folder(name);
  // Creating the link throws if the name exists, so the folder must really be empty, also when one
  // name is used for several cases in turn.
  fs::create_directory_symlink(fs::path(OV_SOURCE_DIR) / "config", dir / "config");
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // before the program starts. Binary mode keeps the bytes as given, the byte-order mark included.
  std::ofstream(dir / "orvanel_inclusions.json", std::ios::binary) << inclusions;
  std::ofstream(dir / "orvanel_organizations.json", std::ios::binary) << "[]";
  if (!previous.empty()) std::ofstream(dir / "orvanel_inclusions_old.json", std::ios::binary) << previous;
  return dir;
}

// One refused file in one mode. The label names the case in failure messages, and all the expected
// texts must appear, in any order.
struct Case {
  const char* label;
  std::string mode;
  std::string inclusions;
  std::string previous;
  std::vector<std::string> expected;  // in the output or the log
};

TEST(E2eDataFiles, RefusedFilesEndInTheModesFailureMessage) {
  // Far past the limit of 512, and deep enough that a reader calling itself once per level could
  // run out of stack before it reported anything.
  const std::string deep = deeply_nested_inclusions(100000);
  const std::string too_deep = "nesting deeper than 512 levels";
  const Case cases[] = {
      {"deep, check-only", "--check-only", deep, "",
       {"⚠ Warning: Could not load JSON file 'orvanel_inclusions.json': parse error at byte", too_deep,
        "Error: Could not load current inclusions from 'orvanel_inclusions.json'", "✗ CRITICAL issues detected!"}},
      {"deep, excel-only", "--excel-only", deep, "",
       {"Error loading orvanel_inclusions.json: [json.exception.parse_error.101] parse error at byte", too_deep,
        "✗ Error: Could not load data files for Excel export"}},
      {"deep previous file, check-only", "--check-only", kRecords, deep,
       {"⚠ Warning: Could not load JSON file 'orvanel_inclusions_old.json': parse error at byte", too_deep,
        "⚠ No old inclusions file found at 'orvanel_inclusions_old.json', skipping non-regression check"}},
      {"byte-order mark, check-only", "--check-only", kByteOrderMark + kRecords, "",
       {"⚠ Warning: Could not load JSON file 'orvanel_inclusions.json': Unexpected UTF-8 BOM (decode using utf-8-sig): "
        "line 1 column 1 (char 0)",
        "Error: Could not load current inclusions from 'orvanel_inclusions.json'"}},
      {"byte-order mark, excel-only", "--excel-only", kByteOrderMark + kRecords, "",
       {"Error loading orvanel_inclusions.json: Unexpected UTF-8 BOM (decode using utf-8-sig): line 1 column 1 (char 0)",
        "✗ Error: Could not load data files for Excel export"}},
  };
  for (const auto& c : cases) {
    auto dir = folder_with_inclusions("data_files", c.inclusions, c.previous);
    auto result = ov::test::run_program({OV_PROGRAM, c.mode}, dir, std::string(5, '\n'), {}, 60);
    // Some messages go to the screen and others to the log, so both are joined and a text may be
    // found in either.
    const std::string shown = result.out + ov::read_text_file(dir / "dashboard.log");
    // By convention a program killed by a signal reports 128 plus its number, for example 139 for
    // a segmentation fault (signal 11). The exact failure status is not fixed here.
    EXPECT_LT(result.exit_code, 128) << c.label << " ended by a signal\n" << result.err;
    for (const auto& text : c.expected) EXPECT_NE(shown.find(text), std::string::npos) << c.label << ": " << text << "\n" << shown;
  }
}

// A list of anything but records, in either data file, is refused in every
// mode with the reason, and the workbooks of the earlier export stay byte
// for byte; an empty list is valid and said.
TEST(E2eDataFiles, ListsOfAnythingButRecordsAreRefusedAndTheWorkbooksStay) {
  auto dir = folder_with_inclusions("data_files_garbage", kRecords);
  auto first = ov::test::run_program({OV_PROGRAM, "--excel-only", "--no-input"}, dir, "");
  ASSERT_EQ(first.exit_code, 0) << first.out;
  EXPECT_NE(first.out.find("⚠ orvanel_organizations.json holds an empty list: no records\n"), std::string::npos) << first.out;
  // The contents are kept in memory as they were after the good export, to be compared after each
  // refused one.
  std::map<fs::path, std::string> workbooks;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().extension() == ".xlsx") workbooks[entry.path()] = ov::read_text_file(entry.path());
  // If the export had written nothing, the comparison loop below would be empty and would pass
  // without checking anything.
  ASSERT_EQ(workbooks.size(), 2u);

  struct Garbage { const char* file; const char* content; const char* reason; };
  // The reasons count items from 1. In the first file the number at the front is already wrong,
  // hence item 1; in the second the object is accepted and the null after it is item 2.
  for (const Garbage& g : {Garbage{"orvanel_inclusions.json", R"([1, "a", null, []])", "item 1 of the list is a number, not a record"},
                           Garbage{"orvanel_organizations.json", R"([{"id": 1}, null])", "item 2 of the list is null, not a record"}}) {
    // Both files are made valid again before one is spoiled. Otherwise the second round would
    // still have the first round's bad inclusions file and could be refused for the wrong reason.
    std::ofstream(dir / "orvanel_inclusions.json") << kRecords;
    std::ofstream(dir / "orvanel_organizations.json") << "[]";
    std::ofstream(dir / g.file) << g.content;
    auto excel = ov::test::run_program({OV_PROGRAM, "--excel-only", "--no-input"}, dir, "");
    // The same bad file gives a different status in each mode: 3 here, where the workbooks could
    // not be made, and 2 for the check below, which reports a critical issue.
    EXPECT_EQ(excel.exit_code, 3) << excel.out;
    EXPECT_NE(excel.out.find("✗ Error: Could not load data files for Excel export\n  " + std::string(g.file) + ": " + g.reason + "\n"),
              std::string::npos)
        << excel.out;
    EXPECT_EQ(excel.out.find("✓ Excel export completed"), std::string::npos) << excel.out;
    for (const auto& [path, content] : workbooks) EXPECT_EQ(ov::read_text_file(path), content) << g.file << " " << path;

    auto check = ov::test::run_program({OV_PROGRAM, "--check-only", "--no-input"}, dir, "");
    EXPECT_EQ(check.exit_code, 2) << check.out;
    EXPECT_NE(check.out.find(std::string("⚠ Warning: Could not load JSON file '") + g.file + "': " + g.reason + "\n"),
              std::string::npos)
        << check.out;
    EXPECT_NE(check.out.find("✗ CRITICAL issues detected!"), std::string::npos) << check.out;
  }
}

// Nesting up to the bound is data like any other: read, compared and
// reported without a complaint about the file.
TEST(E2eDataFiles, NestingUpToTheBoundIsRead) {
  // 509 lists plus the outer list, the record and the inner object make 512 levels, the deepest
  // that is still accepted.
  const std::string at_bound = R"([{"Patient_Identification": {"Patient_Id": "P1", "Deep": )" + std::string(509, '[') +
                               std::string(509, ']') + "}}]";
  // The same text serves as current and previous file, so the non-regression check has two files
  // to compare and the deep value goes through the comparison as well as the reader.
  auto dir = folder_with_inclusions("data_files_bound", at_bound, at_bound);
  auto result = ov::test::run_program({OV_PROGRAM, "--check-only"}, dir, std::string(5, '\n'), {}, 60);
  EXPECT_EQ(result.out.find("Could not load"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("═══ Non Regression Check ═══"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Using key field: Patient_Identification.Patient_Id"), std::string::npos) << result.out;
}

// Neither data files nor a config folder are needed: the run ends with status 1 at the settings,
// and the same depth limit applies to them as to the data files.
TEST(E2eDataFiles, DeeplyNestedSettingsFileIsMalformed) {
  auto dir = ov::test::fresh_folder("deep_settings");
  std::ofstream(dir / "ov_dashboard_settings.json") << R"({"IAM_URL": )" << std::string(100000, '[')
                                                      << std::string(100000, ']') << "}";
  auto result = ov::test::run_program({OV_PROGRAM, "--check-only"}, dir, "\n", {}, 60);
  EXPECT_EQ(result.exit_code, 1) << result.err;
  EXPECT_NE(result.out.find("Malformed settings file"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("nesting deeper than 512 levels"), std::string::npos) << result.out;
}

}  // namespace
