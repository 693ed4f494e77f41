// LibreOffice as a second opinion on the results the engine saves: it
// recalculates our output when converting it, and every formula cell we
// saved a result for must hold the same value there. (Excel's own results
// are the first opinion: see the formula module's oracle test.)
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "platform/engine/engine.h"
#include "platform/engine/engine_test_templates.h"
#include "platform/formula/package_model.h"
#include "platform/testing/libreoffice.h"
#include "platform/testing/scratch_dir.h"
#include "platform/xlsx/cell_ref.h"

namespace ov::engine {
namespace {

namespace fs = std::filesystem;
using ov::test::ScratchDir;

std::string show(const formula::Scalar& value) {
  if (const double* n = std::get_if<double>(&value)) return std::to_string(*n);
  if (const bool* b = std::get_if<bool>(&value)) return *b ? "TRUE" : "FALSE";
  if (const std::string* s = std::get_if<std::string>(&value)) return "\"" + *s + "\"";
  if (const formula::Error* e = std::get_if<formula::Error>(&value)) return std::string(formula::error_text(*e));
  return "(blank)";
}

bool same(const formula::Scalar& a, const formula::Scalar& b) {
  const double* x = std::get_if<double>(&a);
  const double* y = std::get_if<double>(&b);
  if (x && y) return *x == *y || std::fabs(*x - *y) <= 1e-9 * std::max(std::fabs(*x), std::fabs(*y));
  return a == b;
}

// The results our file stores, compared with those LibreOffice stores
// after recalculating it. Returns how many were compared.
std::size_t compare_with_libreoffice(const std::string& ours, const fs::path& folder) {
  std::vector<formula::StoredResult> saved;
  formula::load_package(xlsx::ZipPackage::open(ours), &saved);
  const std::string converted = test::converted_by_libreoffice(ours, folder);
  if (!fs::exists(converted)) {
    ADD_FAILURE() << "LibreOffice did not load " << ours;
    return 0;
  }
  std::vector<formula::StoredResult> theirs;
  formula::Workbook their_book = formula::load_package(xlsx::ZipPackage::open(converted), &theirs);
  std::map<std::tuple<int, int, int>, formula::Scalar> by_cell;
  for (const auto& cell : theirs)
    if (cell.value) by_cell[{cell.sheet, cell.row, cell.col}] = *cell.value;
  std::size_t compared = 0;
  for (const auto& cell : saved) {
    if (!cell.value) continue;
    auto found = by_cell.find({cell.sheet, cell.row, cell.col});
    const std::string where = their_book.sheet_name(cell.sheet) + "!" + xlsx::column_letters(cell.col) + std::to_string(cell.row);
    if (found == by_cell.end()) {
      ADD_FAILURE() << where << ": LibreOffice holds no result, ours " << show(*cell.value);
      continue;
    }
    ++compared;
    EXPECT_TRUE(same(*cell.value, found->second))
        << where << ": ours " << show(*cell.value) << ", LibreOffice " << show(found->second);
  }
  return compared;
}

TEST(E2eFormulaResultsLibreOffice, AFilledWorkbooksResultsAreLibreOfficesToo) {
  if (!test::libreoffice_installed()) GTEST_SKIP() << "LibreOffice is not installed";
  ScratchDir folder;
  const std::string output_path = test::filled_scenario(folder, 20);
  EXPECT_GT(compare_with_libreoffice(output_path, folder.path()), 100u);
}

TEST(E2eFormulaResultsLibreOffice, TheDeliveredTemplatesResultsAreLibreOfficesToo) {
  if (!test::libreoffice_installed()) GTEST_SKIP() << "LibreOffice is not installed";
  for (const char* name : {"ov_dashboard_monitoring_template.xlsx", "ov_dashboard_extended_template.xlsx"}) {
    ScratchDir folder;
    auto book = open_document(std::string(OV_SOURCE_DIR) + "/config/" + name);
    const std::string output = folder.file(name);
    book->save(output);
    std::size_t compared = compare_with_libreoffice(output, folder.path());
    std::printf("%s: %zu formula results compared with LibreOffice\n", name, compared);
  }
}

}  // namespace
}  // namespace ov::engine
