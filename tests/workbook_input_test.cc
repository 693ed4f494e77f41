// Workbooks as users really have them, through the real program: a
// configuration workbook used up to its last cell, and a damaged template
// among good ones.
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>

#include <gtest/gtest.h>

#include "platform/json/json_file.h"
#include "platform/xlsx/zip_package.h"
#include "program_runner.h"

namespace {

namespace fs = std::filesystem;
using ov::test::run_program;

// A working folder with the delivered configuration and empty data files.
fs::path folder_with_config(const std::string& name) {
  fs::path dir = ov::test::fresh_folder(name);
  fs::copy(fs::path(OV_SOURCE_DIR) / "config", dir / "config", fs::copy_options::recursive);
  std::ofstream(dir / "orvanel_inclusions.json") << "[]";
  std::ofstream(dir / "orvanel_organizations.json") << "[]";
  return dir;
}

// Rewrites the parts of a workbook that `change` picks.
void rewrite_parts(const fs::path& workbook, const std::function<bool(const std::string&, std::string&)>& change) {
  ov::xlsx::ZipPackage package = ov::xlsx::ZipPackage::open(workbook.string());
  std::vector<ov::xlsx::ZipEntry> entries;
  for (const std::string& name : package.entry_names()) {
    std::string bytes = package.read(name);
    change(name, bytes);
    entries.push_back({name, std::move(bytes)});
  }
  ov::xlsx::write_zip_file(workbook.string(), entries);
}

std::vector<fs::path> output_workbooks(const fs::path& dir) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".xlsx") found.push_back(entry.path());
  }
  return found;
}

// One stray value at XFD1048576 on every configuration sheet that ends at
// its last row or skips empty rows (an empty row inside Inclusions_Mapping is
// an error by design): the loaders read the few cells present and go on.
TEST(E2eWorkbookInput, AStrayValueAtTheLastCellOfTheConfigurationIsRead) {
  fs::path dir = folder_with_config("stray_value");
  const std::string stray = R"(<row r="1048576"><c r="XFD1048576" t="inlineStr"><is><t>stray</t></is></c></row>)";
  int changed = 0;
  rewrite_parts(dir / "config" / "Orvanel_Dashboard_Config.xlsx", [&](const std::string& name, std::string& xml) {
    if (!std::regex_match(name, std::regex("xl/worksheets/sheet[2-6]\\.xml"))) return false;  // sheet1: Inclusions_Mapping
    std::size_t end = xml.find("</sheetData>");
    if (end == std::string::npos) return false;
    xml.insert(end, stray);
    ++changed;
    return true;
  });
  ASSERT_EQ(changed, 5);

  auto excel = run_program({OV_PROGRAM, "--excel-only"}, dir, "\n\n");
  EXPECT_EQ(excel.out.find("CRITICAL CONFIGURATION"), std::string::npos) << excel.out;
  EXPECT_EQ(excel.out.find("refused"), std::string::npos) << excel.out;
  EXPECT_NE(excel.out.find("Loaded "), std::string::npos) << excel.out;
  EXPECT_NE(excel.out.find("✓ Excel export completed successfully: 2/2 workbooks generated"), std::string::npos)
      << excel.out;

  auto check = run_program({OV_PROGRAM, "--check-only"}, dir, "\n\n\n");
  EXPECT_TRUE(std::regex_search(check.out, std::regex("Loaded [0-9]+ regression check rules\\."))) << check.out;
  EXPECT_EQ(check.out.find("refused"), std::string::npos) << check.out;
}

// A template whose sheet names a shared string that does not exist fails
// its own workbook with the error line and leaves no output; the other
// workbook is still produced.
TEST(E2eWorkbookInput, ADamagedTemplateFailsOnlyItsWorkbook) {
  fs::path dir = folder_with_config("damaged_template");
  bool damaged = false;
  rewrite_parts(dir / "config" / "ov_dashboard_monitoring_template.xlsx", [&](const std::string& name, std::string& xml) {
    if (damaged || name.rfind("xl/worksheets/sheet", 0) != 0) return false;
    std::smatch match;
    if (!std::regex_search(xml, match, std::regex(R"(t="s"><v>[0-9]+</v>)"))) return false;
    xml.replace(static_cast<std::size_t>(match.position(0)), static_cast<std::size_t>(match.length(0)),
                R"(t="s"><v>99999</v>)");
    damaged = true;
    return true;
  });
  ASSERT_TRUE(damaged);

  auto result = run_program({OV_PROGRAM, "--excel-only"}, dir, "\n\n");
  std::smatch failed;
  ASSERT_TRUE(std::regex_search(result.out, failed, std::regex("✗ Error processing ([^:]+\\.xlsx): [^\\n]*"
                                                               "refers to the missing shared string 99999")))
      << result.out;
  EXPECT_FALSE(fs::exists(dir / failed[1].str())) << "no damaged output is written";
  EXPECT_NE(result.out.find("✓ Created: "), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("  1 workbook(s) generated successfully"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("  1 workbook(s) failed"), std::string::npos) << result.out;
  EXPECT_EQ(output_workbooks(dir).size(), 1u);
}

// A named range that a copy from another workbook left pointing there
// passes the configuration check but cannot be filled: its workbook is
// still made, the console names the workbook, the target and the reason,
// and the unattended run ends with status 3 and the count in its summary.
TEST(E2eWorkbookInput, ATargetThatCannotBeFilledIsVisible) {
  fs::path dir = folder_with_config("target_not_filled");
  bool changed = false;
  rewrite_parts(dir / "config" / "ov_dashboard_monitoring_template.xlsx", [&](const std::string& name, std::string& xml) {
    const std::string local = "'Pré-inclusions'!$A$5:$J$5";
    std::size_t at = xml.find(">" + local + "<");
    if (name != "xl/workbook.xml" || at == std::string::npos) return false;
    xml.replace(at + 1, local.size(), "'[1]Pré-inclusions'!$A$5:$J$5");
    changed = true;
    return true;
  });
  ASSERT_TRUE(changed);

  auto result = run_program({OV_PROGRAM, "--excel-only", "--no-input"}, dir, "");
  EXPECT_EQ(result.exit_code, 3) << result.out;
  std::smatch line;
  ASSERT_TRUE(std::regex_search(result.out, line, std::regex("⚠ ([^:\\n]+\\.xlsx): target 'rng_PreInclusions' not filled: "
                                                             "Name 'rng_PreInclusions' refers to another workbook: [^\\n]+")))
      << result.out;
  EXPECT_TRUE(fs::exists(dir / line[1].str())) << "the workbook is saved with its other targets";
  EXPECT_EQ(output_workbooks(dir).size(), 2u);
  ov::Json summary = ov::read_json_file(dir / "ov_dashboard_run.json");
  EXPECT_EQ(summary["exit_status"], 3);
  EXPECT_EQ(summary["workbooks"]["created"].size(), 2u);
  EXPECT_EQ(summary["workbooks"]["with_targets_not_filled"], 1);
  EXPECT_EQ(summary["workbooks"]["targets_not_filled"][0]["target"], "rng_PreInclusions");
  EXPECT_NE(result.out.find("Not filled      : 1 workbook(s) with targets not filled"), std::string::npos) << result.out;
  EXPECT_NE(ov::read_text_file(dir / "dashboard.log").find("WARNING - Target 'rng_PreInclusions' not found"),
            std::string::npos);
}

}  // namespace
