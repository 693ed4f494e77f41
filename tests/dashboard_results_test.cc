// The dashboards a run writes carry their formulas' results, and LibreOffice,
// recalculating them, finds the same: the row formulas of the inclusions
// table (dates read from texts, "Oui"/"Non", cumulative counts) and the
// summary sheet's counts. Cells the engine leaves without a result (TODAY()
// is volatile) are counted, and must be nothing else.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <tuple>

#include <gtest/gtest.h>

#include "platform/formula/package_model.h"
#include "platform/testing/libreoffice.h"
#include "platform/xlsx/reader.h"
#include "platform/xlsx/cell_ref.h"
#include "program_runner.h"
#include "study_server_fixture.h"

namespace {

namespace fs = std::filesystem;
using ov::formula::Scalar;

// Text for failure messages. Numbers are shown with six decimals, so two values that same() tells
// apart can look alike here: 0.12345671 and 0.12345674 both print as 0.123457.
std::string show(const Scalar& value) {
  if (const double* n = std::get_if<double>(&value)) return std::to_string(*n);
  if (const bool* b = std::get_if<bool>(&value)) return *b ? "TRUE" : "FALSE";
  if (const std::string* s = std::get_if<std::string>(&value)) return "\"" + *s + "\"";
  if (const ov::formula::Error* e = std::get_if<ov::formula::Error>(&value)) return std::string(error_text(*e));
  return "(blank)";
}

// Numbers may differ by one part in 10^9, so 1000 matches 1000.0000005 but not 1000.00001. Against
// zero the allowance shrinks with the other value, so 0 and 1e-12 differ. Anything else must have
// the same type and value: the number 1 does not equal TRUE.
bool same(const Scalar& a, const Scalar& b) {
  const double* x = std::get_if<double>(&a);
  const double* y = std::get_if<double>(&b);
  if (x && y) return *x == *y || std::fabs(*x - *y) <= 1e-9 * std::max(std::fabs(*x), std::fabs(*y));
  return a == b;
}

TEST(E2eDashboardResults, TheWrittenDashboardsCarryTheResultsLibreOfficeComputes) {
  if (!ov::test::libreoffice_installed()) GTEST_SKIP() << "LibreOffice is not installed";
  const char* password = "throwaway-results-test";
  auto server_dir = ov::test::fresh_folder("results_server");
  ov::test::StudyServerOptions options;
  options.password = password;
  ov::test::StudyServer server(server_dir, options);
  auto dir = ov::test::prepare_run_folder("dashboard_results", server, password);
  auto run = ov::test::run_program({OV_PROGRAM, "--no-input"}, dir, "");
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;

  std::size_t workbooks = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const fs::path ours = entry.path();
    // The iteration does not go into subfolders, so the converted copies, which have the same
    // names, are not taken for workbooks of the run.
    if (ours.extension() != ".xlsx") continue;
    ++workbooks;
    const fs::path converted_dir = dir / "converted";
    // A profile inside the run folder keeps the conversion apart from the user's own LibreOffice
    // settings and from an instance that is already open.
    std::string command = "soffice -env:UserInstallation=file://" + (dir / "lo_profile").string() +
                          " --headless --norestore --convert-to xlsx --outdir '" + converted_dir.string() + "' '" +
                          ours.string() + "' > '" + (dir / "soffice.log").string() + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<ov::formula::StoredResult> saved, recalculated;
    ov::formula::Workbook book = ov::formula::load_package(ov::xlsx::ZipPackage::open(ours.string()), &saved);
    // The converted copy is loaded for its stored results alone, so the returned model is dropped.
    ov::formula::load_package(ov::xlsx::ZipPackage::open((converted_dir / ours.filename()).string()), &recalculated);
    // Results are matched by sheet number, row and column, which relies on the conversion keeping
    // the order of the sheets.
    std::map<std::tuple<int, int, int>, Scalar> by_cell;
    for (const auto& cell : recalculated)
      if (cell.value) by_cell[{cell.sheet, cell.row, cell.col}] = *cell.value;
    ov::xlsx::Workbook stored = ov::xlsx::Workbook::open(ours.string());
    // Filled when a sheet first has a cell without a result, so each sheet is read at most once.
    std::map<int, ov::xlsx::SheetData> formulas;
    std::size_t with_result = 0;
    for (const auto& cell : saved) {
      const std::string where = ours.filename().string() + " " + book.sheet_name(cell.sheet) + "!" +
                                ov::xlsx::column_letters(cell.col) + std::to_string(cell.row);
      if (!cell.value) {
        if (!formulas.count(cell.sheet))
          formulas[cell.sheet] = stored.read_sheet(book.sheet_name(cell.sheet), ov::xlsx::ReadMode::Stored);
        const std::string& text = formulas[cell.sheet].at(cell.row, cell.col).text;
        // The one accepted reason for a missing result is a formula that uses TODAY(). Any other
        // formula the engine could not compute fails here with its place and text.
        EXPECT_NE(text.find("TODAY()"), std::string::npos) << where << " has no result: " << text;
        continue;
      }
      ++with_result;
      auto found = by_cell.find({cell.sheet, cell.row, cell.col});
      ASSERT_NE(found, by_cell.end()) << where;
      EXPECT_TRUE(same(*cell.value, found->second))
          << where << ": ours " << show(*cell.value) << ", LibreOffice " << show(found->second);
    }
    std::printf("%s: %zu of %zu formula cells carry a result\n", ours.filename().c_str(), with_result, saved.size());
    // Keeps the TODAY() exception from hiding a mostly empty workbook: of 100 formula cells, 91
    // must carry a result. A workbook without formulas fails too, since 0 is not greater than 0.
    EXPECT_GT(with_result, saved.size() * 9 / 10) << ours;
  }
  // The checks above sit inside the loop, so without this count a run that wrote no workbook would
  // pass.
  EXPECT_EQ(workbooks, 2u);
}

}  // namespace
