// The engine's output opened by LibreOffice: it must load, and the formulas
// repeated by the fill must compute the right values there. LibreOffice
// converts the filled workbook to a new .xlsx (recomputing it), which our
// reader then reads as values.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/engine/engine.h"
#include "platform/engine/engine_test_templates.h"
#include "platform/testing/libreoffice.h"
#include "platform/testing/scratch_dir.h"
#include "platform/xlsx/reader.h"

namespace ov::engine {
namespace {

namespace fs = std::filesystem;
using ov::test::ScratchDir;

double number(const xlsx::SheetData& sheet, int row, int column) {
  const xlsx::Cell& cell = sheet.at(row, column);
  if (cell.type == xlsx::CellType::Whole) return static_cast<double>(cell.whole);
  if (cell.type == xlsx::CellType::Fraction) return cell.number;
  ADD_FAILURE() << "row " << row << " column " << column << " holds no number: '" << cell.text << "'";
  return -1;
}

TEST(E2eEngineLibreOffice, PastedFormulasComputeTheirRowsValues) {
  if (!test::libreoffice_installed()) GTEST_SKIP() << "LibreOffice is not installed";
  ScratchDir folder;
  const std::string output_path = test::filled_scenario(folder, 20);

  std::string converted = test::converted_by_libreoffice(output_path, folder.path());
  ASSERT_TRUE(fs::exists(converted)) << "LibreOffice did not load the filled workbook";
  auto book = xlsx::Workbook::open(converted);
  auto data = book.read_sheet("Data", xlsx::ReadMode::Values);
  for (int i : {1, 7, 20}) {
    int row = 3 + i;
    EXPECT_EQ(number(data, row, 4), 10.0 * i);
    EXPECT_EQ(number(data, row, 5), 20.0 * i) << "=D*2 on row " << row;
    EXPECT_EQ(number(data, row, 6), 2.5 * i) << "=D/$M$1 on row " << row;
    EXPECT_EQ(number(data, row, 7), 5.0 * i * (i + 1)) << "running total on row " << row;
    EXPECT_EQ(number(data, row, 8), 10.0 * i + 1) << "structured reference on row " << row;
  }
  EXPECT_EQ(data.at(5, 3).text, "=HYPERLINK(\"http://x\")");
  auto summary = book.read_sheet("Summary", xlsx::ReadMode::Values);
  EXPECT_EQ(number(summary, 23, 3), 200.0);
  EXPECT_EQ(number(summary, 23, 6), 201.0);
  EXPECT_EQ(number(summary, 2, 14), 2100.0) << "a formula outside the filled rows is recomputed too";
  EXPECT_EQ(book.tables("Data").at(0).ref, "B3:K23");
}

}  // namespace
}  // namespace ov::engine
