// The saved workbook carries the result of every formula the formula engine
// computes, with its type: the filled rows' own formulas, summaries over
// their columns on another sheet, and none where a formula (or what it
// reads) is not computed.
#include <gtest/gtest.h>

#include "platform/engine/engine.h"
#include "platform/engine/excel_rules_check.h"
#include "platform/testing/scratch_dir.h"
#include "platform/testing/xlsx_builder.h"
#include "platform/xlsx/reader.h"
#include "platform/xlsx/zip_package.h"

namespace ov::engine {
namespace {

using ov::test::ScratchDir;

// Data: header row 1 (Name, Start, End, Days, Length), template row 2 with
// the values B2 (a date), C2 and the row formulas D2 =C2-B2 and
// E2 =IF(D2>10,"long","short"). Summary: formulas over Data's columns.
std::string make_template(const ScratchDir& folder) {
  const std::string path = folder.file("template.xlsx");
  ov::test::XlsxBuilder builder(path);
  builder.row("Data", 0, {"Name", "Start", "End", "Days", "Length"});
  builder.row("Data", 1, {"x", 45000, 45001, "=C2-B2", "=IF(D2>10,\"long\",\"short\")"});
  builder.row("Summary", 0, {"=SUM(Data!D:D)", "=COUNTA(Data!A:A)-1", "=AVERAGE(Data!D2:D5000)"});
  builder.row("Summary", 1, {"=TODAY()", "=A2+1", "=SUM(B1,1)"});  // volatile, and what reads it
  builder.row("Summary", 2, {"=MAX(Data!D:D)>20", "=1/0", "=Data!E3&\"!\""});
  builder.close();
  return path;
}

TEST(EngineFormulaResults, FilledRowsAndSummariesCarryTheirResults) {
  ScratchDir folder;
  auto book = open_document(make_template(folder));
  const int rows = 300;
  // Row i: name "p<i>", start 45000 + i, end start + i % 30.
  book->fill("Data", xlsx::CellRange{2, 1, rows + 1, 5},
             RowValues{{1, 2, 3}, [](std::size_t i, std::vector<CellValue>& values) {
                         values[0] = "p" + std::to_string(i);
                         values[1] = std::int64_t(45000 + static_cast<std::int64_t>(i));
                         values[2] = std::int64_t(45000 + static_cast<std::int64_t>(i) + static_cast<std::int64_t>(i % 30));
                       }});
  const std::string output = folder.file("out.xlsx");
  book->save(output);

  xlsx::Workbook saved = xlsx::Workbook::open(output);
  xlsx::SheetData data = saved.read_sheet("Data", xlsx::ReadMode::Values);
  long total = 0;
  for (int i = 0; i < rows; ++i) {
    const int row = i + 2;
    const long days = i % 30;
    total += days;
    ASSERT_EQ(data.at(row, 4).type, xlsx::CellType::Whole) << "D" << row;
    EXPECT_EQ(data.at(row, 4).whole, days) << "D" << row;
    EXPECT_EQ(data.at(row, 5).text, days > 10 ? "long" : "short") << "E" << row;
  }
  xlsx::SheetData summary = saved.read_sheet("Summary", xlsx::ReadMode::Values);
  EXPECT_EQ(summary.at(1, 1).whole, total);
  EXPECT_EQ(summary.at(1, 2).whole, rows);
  EXPECT_NEAR(summary.at(1, 3).number, static_cast<double>(total) / rows, 1e-9);
  EXPECT_TRUE(summary.at(2, 1).empty()) << "TODAY() is volatile";
  EXPECT_TRUE(summary.at(2, 2).empty()) << "it reads a cell without a result";
  EXPECT_EQ(summary.at(2, 3).whole, rows + 1);
  EXPECT_EQ(summary.at(3, 1).type, xlsx::CellType::Boolean);
  EXPECT_TRUE(summary.at(3, 1).boolean);
  EXPECT_EQ(summary.at(3, 2).type, xlsx::CellType::Error);
  EXPECT_EQ(summary.at(3, 2).text, "#DIV/0!");
  EXPECT_EQ(summary.at(3, 3).text, "short!");

  xlsx::ZipPackage zip = xlsx::ZipPackage::open(output);
  const std::string data_xml = zip.read("xl/worksheets/sheet1.xml");
  EXPECT_NE(data_xml.find(R"(<c r="E3" t="str"><f>IF(D3&gt;10,"long","short")</f><v>short</v></c>)"),
            std::string::npos);
  EXPECT_NE(zip.read("xl/workbook.xml").find(R"(fullCalcOnLoad="1")"), std::string::npos);
  EXPECT_EQ(test::ExcelRulesCheck::violations(output), std::vector<std::string>{});
}

// A value written over a filled row after the fill is what its formulas
// read, as it is what the saved file holds.
TEST(EngineFormulaResults, ValuesWrittenAfterTheFillWin) {
  ScratchDir folder;
  auto book = open_document(make_template(folder));
  book->fill("Data", xlsx::CellRange{2, 1, 4, 5}, RowValues{{2, 3}, [](std::size_t, std::vector<CellValue>& values) {
                                                             values[0] = std::int64_t{100};
                                                             values[1] = std::int64_t{105};
                                                           }});
  book->write("Data", xlsx::CellRange{3, 3, 3, 3}, std::int64_t{150});
  const std::string output = folder.file("out.xlsx");
  book->save(output);
  xlsx::SheetData data = xlsx::Workbook::open(output).read_sheet("Data", xlsx::ReadMode::Values);
  EXPECT_EQ(data.at(2, 4).whole, 5);
  EXPECT_EQ(data.at(3, 4).whole, 50);
  EXPECT_EQ(data.at(3, 5).text, "long");
}

}  // namespace
}  // namespace ov::engine
