// End-to-end runs of the Excel-only mode with the in-process engine: a
// configuration workbook, two templates and small data files in a scratch
// working directory; the outputs are read back with our reader, their view
// with openpyxl, and their formulas computed by LibreOffice.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <date/date.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "constants/constants.h"
#include "excel_export/excel_export.h"
#include "platform/console/recording_console.h"
#include "platform/testing/libreoffice.h"
#include "platform/testing/log_capture.h"
#include "platform/testing/scratch_dir.h"
#include "platform/testing/xlsx_builder.h"
#include "platform/xlsx/cell_json.h"
#include "platform/xlsx/cell_ref.h"
#include "platform/xlsx/reader.h"

namespace ov::excel_export {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using ov::test::XlsxBuilder;

// Stands for a blank cell in the row lists below, so that a later value still lands in its own
// column, and for a field that a column mapping leaves out.
const Json null;

// Returns what the command wrote to standard output. The exit status from pclose is dropped, so a
// failing command shows only through its output.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  pclose(pipe);
  return out;
}

// A file that cannot be opened gives an empty string, so the caller's expectation fails instead of
// an exception being raised.
std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs each test with a scratch directory as the working directory, because the configuration,
// data and output files are all reached by relative names.
class E2eExcelExport : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must be read before the change of directory below, since TearDown goes back to it.
    previous_cwd = fs::current_path();
    fs::current_path(dir.path());
    fs::create_directory("config");
    write_templates();
    write_config(false);
    write_data();
  }
  // The working directory belongs to the whole process. TearDown runs before the fixture's members
  // are destroyed, so the process has left the scratch directory by the time dir goes away.
  void TearDown() override {
    fs::current_path(previous_cwd);
  }

  // The builder counts rows and columns from zero: the table at 2, 1, 3, 4 is B3:E4, a header and
  // one data row. Each target starts with a single data row, so the exports have to grow it.
  static void write_templates() {
    XlsxBuilder ext("config/ext.xlsx");
    ext.cell("Cover", 1, 1, "stamp here");
    ext.define_name("Stamp", "=Cover!$B$2");
    ext.table("Inclusions", "T_Incl", 2, 1, 3, 4, {"Pseudo", "Age", "Flag", "Double"});
    // E4, in the one data row. The mappings give the Double column no field, so its values come
    // from this formula being carried down, as =C6*2 in row 6.
    ext.cell("Inclusions", 3, 4, "=C4*2");
    ext.cell("Inclusions", 5, 1, "note below the table");
    // G5 lies outside the table's columns B to E, so its move to G7 shows that whole rows shift,
    // not just the cells under the table.
    ext.cell("Inclusions", 4, 6, "keep");
    ext.row("Orgs", 0, {"Name", "Patients", "Plus one"});
    ext.cell("Orgs", 1, 2, "=B2+1");
    ext.define_name("Org_Block", "=Orgs!$A$2:$C$2");
    ext.activate("Cover");
    ext.select("Cover", 6, 3, 6, 3);  // D7

    XlsxBuilder mon("config/mon.xlsx");
    mon.table("Centres", "T_Org", 0, 0, 1, 1, {"Centre", "Patients"});
  }

  // Writes one workbook per if_output_exists policy; the second and third share a template. The
  // flag adds a fourth whose template does not exist. The source names, such as Incl_Cols, must
  // match keys in incl_map and org_map.
  static void write_config(bool with_missing_template) {
    XlsxBuilder b("config/" + std::string(DASHBOARD_CONFIG_FILE_NAME));
    b.row("Excel_Workbooks", 0, {"workbook_id", "workbook_template_name", "output_file_name_template",
                                 "if_output_exists"});
    b.row("Excel_Workbooks", 1, {1, "ext.xlsx", "Ext_{extract_date_time_french:%Y%m%d}.xlsx", "Overwrite"});
    b.row("Excel_Workbooks", 2, {2, "mon.xlsx", "Mon.xlsx", "Increment"});
    b.row("Excel_Workbooks", 3, {3, "mon.xlsx", "Mon_bak.xlsx", "Backup"});
    if (with_missing_template) b.row("Excel_Workbooks", 4, {4, "absent.xlsx", "Absent.xlsx", "Overwrite"});
    b.row("Excel_Sheets", 0, {"workbook_id", "source_type", "source", "target_name", "filter_condition", "sort_keys",
                              "value_replacement"});
    b.row("Excel_Sheets", 1, {1, "Variable", "Extraction {extract_date_time_french:%d/%m/%Y %H:%M}", "Stamp"});
    // The filter keeps ages 30, 45 and 18, the bound being included, and drops P02 at 12. Sorting
    // by Pseudo downwards then gives P04, P03, P01.
    b.row("Excel_Sheets", 2, {1, "Inclusions", "Incl_Cols", "T_Incl", R"([["P.Age", ">=", 18]])",
                              R"([["P.Pseudo", "desc"]])", R"([[true, "Oui"], [false, "Non"]])"});
    b.row("Excel_Sheets", 3, {1, "Organizations", "Org_Cols", "Org_Block"});
    // The null skips filter_condition so that the next text falls under sort_keys. With no
    // direction given the sort is ascending: Centre B with 1 patient comes before Centre A with 3.
    b.row("Excel_Sheets", 4, {2, "Organizations", "Mon_Cols", "T_Org", null, R"([["patients_count"]])"});
    b.row("Excel_Sheets", 5, {3, "Organizations", "Mon_Cols", "T_Org"});
  }

  // The default time is 31 January 2025, 23:30 UTC, which is already 1 February, 00:30, in Paris.
  // A stamp left in UTC would therefore show the wrong day in both the cell and the file name.
  static void write_data(std::chrono::sys_seconds modified = std::chrono::sys_seconds(std::chrono::seconds(1738366200))) {
    std::ofstream(INCLUSIONS_FILE_NAME) << R"([
      {"P": {"Pseudo": "P01", "Age": 30, "Flag": true}},
      {"P": {"Pseudo": "P02", "Age": 12, "Flag": false}},
      {"P": {"Pseudo": "P03", "Age": 45, "Flag": false}},
      {"P": {"Pseudo": "P04", "Age": 18, "Flag": true}}])";
    std::ofstream(ORGANIZATIONS_FILE_NAME) << R"([
      {"id": "o1", "name": "Org A", "Center_Name": "Centre A", "patients_count": 3},
      {"id": "o2", "name": "Org B", "Center_Name": "Centre B", "patients_count": 1}])";
    // Must follow the writing of the file, which sets the modification time itself. The extraction
    // date in the outputs comes from this time.
    fs::last_write_time(INCLUSIONS_FILE_NAME, std::chrono::file_clock::from_sys(modified));
  }

  // Passes no file names, so the standard ones are used, and drops the returned outcome: the tests
  // judge by console, log and files.
  void export_only() { export_excel_only(context, std::nullopt, std::nullopt, incl_map, org_map); }

  // Takes an A1-style reference, which must be valid because the parse result is used unchecked.
  // With sheets read as Stored, a formula cell compares as its text, such as "=C6*2".
  static Json cell(const xlsx::SheetData& sheet, const std::string& ref) {
    auto a1 = xlsx::parse_cell_ref(ref);
    return xlsx::cell_to_json(sheet.at(a1->row, a1->col));
  }

  // Members are built in the order declared: run_context needs dir and console, and context needs
  // run_context, so this order must stay.
  ov::test::ScratchDir dir;
  fs::path previous_cwd;
  console::RecordingConsole console;
  RunContext run_context{console, dir.path(), {}, [](double) {}};
  ExportContext context{run_context};
  // The number under Incl_Cols is the field's place in the target, counted from 1: Age, at 2,
  // fills column C of a table that starts in B.
  std::vector<Json> incl_map = {{{"field_name", "Pseudo"}, {"field_group", "P"}, {"Incl_Cols", 1}},
                                {{"field_name", "Age"}, {"field_group", "P"}, {"Incl_Cols", 2}},
                                {{"field_name", "Flag"}, {"field_group", "P"}, {"Incl_Cols", 3}}};
  // Mon_Cols reverses the order of the list, with Center_Name first and patients_count second, so
  // the target's columns must follow the numbers and not the list.
  std::vector<Json> org_map = {{{"field_name", "name"}, {"Org_Cols", 1}, {"Mon_Cols", null}},
                               {{"field_name", "patients_count"}, {"Org_Cols", 2}, {"Mon_Cols", 2}},
                               {{"field_name", "Center_Name"}, {"Org_Cols", null}, {"Mon_Cols", 1}}};
};

TEST_F(E2eExcelExport, ExcelOnlyModeFillsBothTemplates) {
  export_only();
  auto lines = console.texts();
  EXPECT_THAT(lines, Contains(StartsWith("✓ Created: Ext_20250201.xlsx (")));
  EXPECT_THAT(lines.back(), StartsWith("✓ Excel export completed successfully: 3/3 workbooks generated ("));

  auto book = xlsx::Workbook::open("Ext_20250201.xlsx");
  auto cover = book.read_sheet("Cover", xlsx::ReadMode::Stored);
  EXPECT_EQ(cell(cover, "B2"), "Extraction 01/02/2025 00:30");  // Paris time in winter

  auto incl = book.read_sheet("Inclusions", xlsx::ReadMode::Stored);
  EXPECT_EQ(cell(incl, "B4"), "P04");
  EXPECT_EQ(cell(incl, "C4"), 18);
  EXPECT_EQ(cell(incl, "D4"), "Oui");
  EXPECT_EQ(cell(incl, "B5"), "P03");
  EXPECT_EQ(cell(incl, "D5"), "Non");
  EXPECT_EQ(cell(incl, "B6"), "P01");
  EXPECT_EQ(cell(incl, "E6"), "=C6*2");
  // The rows below the table moved down by the two rows it grew.
  EXPECT_EQ(cell(incl, "G7"), "keep");
  // Template row 5, blank in column B, is now row 7. A value here would mean that a fourth record
  // was written or that the rows had not moved.
  EXPECT_TRUE(cell(incl, "B7").is_null());
  EXPECT_EQ(cell(incl, "B8"), "note below the table");
  auto tables = book.tables("Inclusions");
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].ref, "B3:E6");

  std::string block;
  for (const auto& n : book.defined_names())
    if (n.name == "Org_Block") block = n.refers_to;
  auto block_ref = xlsx::parse_range_ref(block);
  ASSERT_TRUE(block_ref) << block;
  EXPECT_EQ(block_ref->sheet, "Orgs");
  // Compares the corners alone, with the sheet left out, so the way the file spells or quotes the
  // sheet name does not matter. Two organizations grow the block from row 2 to row 3.
  EXPECT_EQ(xlsx::format_range_absolute({"", block_ref->first, block_ref->last}), "$A$2:$C$3");
  auto orgs = book.read_sheet("Orgs", xlsx::ReadMode::Stored);
  EXPECT_EQ(cell(orgs, "A3"), "Org B");
  EXPECT_EQ(cell(orgs, "C3"), "=B3+1");

  auto mon = xlsx::Workbook::open("Mon.xlsx");
  auto centres = mon.read_sheet("Centres", xlsx::ReadMode::Stored);
  EXPECT_EQ(cell(centres, "A2"), "Centre B");  // sorted by patients_count
  EXPECT_EQ(cell(centres, "B3"), 3);
  EXPECT_EQ(mon.tables("Centres")[0].ref, "A1:B3");

  // The template itself is never written to.
  auto tpl = xlsx::Workbook::open("config/ext.xlsx");
  EXPECT_EQ(tpl.tables("Inclusions")[0].ref, "B3:E4");
}

TEST_F(E2eExcelExport, OutputOpensOnTheTemplatesSheetAndSelection) {
  // The system Python carries the packaged openpyxl.
  std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  // The import is tried first so that a machine without openpyxl skips the test instead of failing
  // it.
  if (std::system((python + " -c 'import openpyxl' > /dev/null 2>&1").c_str()) != 0) GTEST_SKIP() << "no openpyxl";
  export_only();
  std::string view = run(
      python + " -c \"import openpyxl; wb = openpyxl.load_workbook('Ext_20250201.xlsx'); ws = wb.active; "
      "print(ws.title, ws.sheet_view.selection[0].sqref)\"");
  EXPECT_EQ(view, "Cover D7\n");
}

TEST_F(E2eExcelExport, FormulasAreComputedByLibreOffice) {
  if (!test::libreoffice_installed()) GTEST_SKIP() << "LibreOffice is not installed";
  export_only();
  fs::path out = dir.path() / "csv";
  // The profile inside the scratch directory keeps this run apart from the user's own LibreOffice.
  // The closing -1 of the filter options writes one CSV per sheet, with the sheet name added to
  // the file name.
  std::string command = "cd '" + dir.path().string() + "' && soffice --headless -env:UserInstallation=file://" +
                        (dir.path() / "lo_profile").string() +
                        " --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1'"
                        " --outdir '" + out.string() + "' Ext_20250201.xlsx > soffice.log 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << read_file(dir.path() / "soffice.log");
  std::string inclusions = read_file(out / "Ext_20250201-Inclusions.csv");
  // The leading comma is the empty column A. The last value is computed, 18 * 2 = 36, so the
  // carried-down formula refers to its own row.
  EXPECT_THAT(inclusions, HasSubstr(",P04,18,Oui,36"));
  EXPECT_THAT(inclusions, HasSubstr(",P03,45,Non,90"));
  EXPECT_THAT(inclusions, HasSubstr(",P01,30,Oui,60"));
  std::string orgs = read_file(out / "Ext_20250201-Orgs.csv");
  EXPECT_THAT(orgs, HasSubstr("Org A,3,4"));
  EXPECT_THAT(orgs, HasSubstr("Org B,1,2"));
}

TEST_F(E2eExcelExport, SummerTimeStampAndTheIncrementAndBackupPolicies) {
  // Replaces the data from SetUp. 10:00 UTC in July is 12:00 in Paris, two hours ahead instead of
  // winter's one.
  write_data(date::sys_days(date::year(2025) / 7 / 14) + std::chrono::hours(10));
  export_only();
  // The second run finds the first one's outputs in place, which is what brings the three policies
  // into play.
  export_only();
  auto book = xlsx::Workbook::open("Ext_20250714.xlsx");
  EXPECT_EQ(cell(book.read_sheet("Cover", xlsx::ReadMode::Stored), "B2"), "Extraction 14/07/2025 12:00");
  EXPECT_TRUE(fs::exists("Mon.xlsx"));
  EXPECT_TRUE(fs::exists("Mon_1.xlsx"));
  EXPECT_FALSE(fs::exists("Mon_2.xlsx"));
  EXPECT_TRUE(fs::exists("Mon_bak.xlsx"));
  EXPECT_TRUE(fs::exists("Mon_bak_backup_1.xlsx"));
  EXPECT_FALSE(fs::exists("Ext_20250714_1.xlsx"));  // Overwrite
  // Opening the backup shows that it is a readable workbook and not just a file with the right
  // name.
  EXPECT_NO_THROW(xlsx::Workbook::open("Mon_bak_backup_1.xlsx"));
  EXPECT_THAT(console.texts(), Contains(StartsWith("✓ Created: Mon.xlsx (")));
}

TEST_F(E2eExcelExport, MissingTemplateFailsItsWorkbookOnly) {
  ov::test::LogCapture log;
  write_config(true);
  // The answer has to be queued before the export, which asks about the critical error while it
  // runs; "y" lets it go on to the workbooks.
  console.answer("y");
  export_only();
  auto lines = console.texts();
  EXPECT_THAT(lines, Contains("Error 1: Template 'absent.xlsx' (workbook_id: 4) not found in config/"));
  EXPECT_THAT(lines, Contains(StartsWith("✗ Error processing Absent.xlsx: ")));
  // Stops the test before the subtractions below, which would wrap around on an unsigned size
  // smaller than 3.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_THAT(lines[lines.size() - 3], StartsWith("⚠ Excel export completed with errors ("));
  EXPECT_EQ(lines[lines.size() - 2], "  3 workbook(s) generated successfully");
  EXPECT_EQ(lines[lines.size() - 1], "  1 workbook(s) failed");
  EXPECT_THAT(log.text(), HasSubstr("ERROR - Excel export error for Absent.xlsx: "));
  EXPECT_THAT(log.text(), HasSubstr("WARNING - EXCEL ONLY MODE: Export completed with 1 error(s)"));
  EXPECT_TRUE(fs::exists("Ext_20250201.xlsx"));
}

}  // namespace
}  // namespace ov::excel_export
