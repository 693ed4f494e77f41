#include "platform/engine/drawing_part.h"

#include <gtest/gtest.h>
#include <xlsxwriter.h>


#include "platform/engine/engine.h"
#include "platform/engine/excel_rules_check.h"
#include "platform/testing/scratch_dir.h"
#include "platform/testing/xlsx_builder.h"
#include "platform/testing/regex_groups.h"
#include "platform/xlsx/reader.h"
#include "platform/xlsx/zip_package.h"

namespace ov::engine {
namespace {

using ov::test::captured_groups;
using ov::test::ScratchDir;

// Sheet "Data": table "T" A4:B5 (template row 5), table "Legend" A8:B9
// under it, a note on A11 and one on D2, a chart anchored at A13 under the
// table and one at D2 beside it (reaching down to row 16).
void write_objects_template(const std::string& path) {
  test::XlsxBuilder book(path);
  lxw_worksheet* data = book.sheet("Data");
  book.row("Data", 3, {"Centre", "Count"}).table("Data", "T", 3, 0, 4, 1, {"Centre", "Count"});
  book.table("Data", "Legend", 7, 0, 8, 1);
  worksheet_write_comment(data, 10, 0, "under the table");
  worksheet_write_comment(data, 1, 3, "beside the table");
  lxw_chart* below = workbook_add_chart(book.workbook(), LXW_CHART_COLUMN);
  chart_add_series(below, "=Data!$A$5:$A$5", "=Data!$B$5:$B$5");
  worksheet_insert_chart(data, 12, 0, below);
  lxw_chart* beside = workbook_add_chart(book.workbook(), LXW_CHART_PIE);
  chart_add_series(beside, "=Data!$A$5:$A$5", "=Data!$B$5:$B$5");
  worksheet_insert_chart(data, 1, 3, beside);
  book.close();
}

TEST(ObjectsUnderAGrowingTable, MoveDownWithTheirRowsAndThoseBesideStay) {
  ScratchDir folder;
  const std::string template_path = folder.file("template.xlsx"), output_path = folder.file("out.xlsx");
  write_objects_template(template_path);
  auto document = open_document(template_path);
  ASSERT_TRUE(document->insert_rows("Data", 6, 11));
  document->follow_grown_rows("Data", xlsx::CellRange{5, 1, 5, 2}, 16);
  document->resize_table("Data", "T", xlsx::CellRange{4, 1, 16, 2});
  RowValues values;
  values.columns = {1, 2};
  values.row_values = [](std::size_t row, std::vector<CellValue>& out) {
    out[0] = "c" + std::to_string(row + 1);
    out[1] = static_cast<std::int64_t>(row + 1);
  };
  document->fill("Data", xlsx::CellRange{5, 1, 16, 2}, std::move(values));
  document->save(output_path);
  EXPECT_EQ(test::ExcelRulesCheck::violations(output_path), std::vector<std::string>{});

  auto package = xlsx::ZipPackage::open(output_path);
  // Rows from 0: the chart under the table went from row 12 down by 11; the
  // one beside it keeps its corners.
  const std::string drawing = package.read("xl/drawings/drawing1.xml");
  EXPECT_EQ(captured_groups(drawing, "<xdr:row>(\\d+)</xdr:row>"), (std::vector<std::string>{"23", "37", "1", "15"})) << drawing;
  const std::string comments = package.read("xl/comments1.xml");
  EXPECT_EQ(captured_groups(comments, "<comment ref=\"([A-Z0-9]+)\""), (std::vector<std::string>{"D2", "A22"})) << comments;
  const std::string vml = package.read("xl/drawings/vmlDrawing1.vml");
  EXPECT_EQ(captured_groups(vml, "<x:Row>(\\d+)</x:Row>"), (std::vector<std::string>{"1", "21"})) << vml;
  EXPECT_EQ(captured_groups(vml, "<x:Anchor>\\s*\\d+, \\d+, (\\d+),"), (std::vector<std::string>{"0", "20"})) << vml;
  auto book = xlsx::Workbook::open(output_path);
  EXPECT_EQ(book.tables("Data").at(1).ref, "A19:B20");
  EXPECT_NE(package.read("xl/charts/chart1.xml").find("<c:f>Data!$B$5:$B$16</c:f>"), std::string::npos);
}

// Workbooks saved by Excel and other producers, with charts, chart sheets,
// pivot tables, notes and rules: rows inserted near the top of every
// worksheet, and a target's rows grown there, give a copy Excel opens
// without repair, or a refusal naming what is in the way.
TEST(ObjectsUnderAGrowingTable, RealWorkbooksTakeInsertedAndGrownRows) {
  ScratchDir folder;
  for (const char* file : {"chart_bar01.xlsx", "chartsheet01.xlsx", "ExcelPivotTableSample.xlsx", "54399.xlsx",
                           "64420.xlsm", "StructuredReferences.xlsx", "cond_format12.xlsx", "hyperlink02.xlsx",
                           "table08.xlsx", "SimpleStrict.xlsx"}) {
    SCOPED_TRACE(file);
    auto document = open_document(std::string(OV_SOURCE_DIR) + "/src/platform/xlsx/testdata/real/" + file);
    for (const std::string& sheet : document->sheet_names()) {
      try {
        document->insert_rows(sheet, 2, 3);
      } catch (const EngineError& e) {
        const std::string message = e.what();
        EXPECT_EQ(e.engine_kind(), EngineErrorKind::InvalidOperation) << message;
        EXPECT_TRUE(message.find("cannot move down: ") != std::string::npos ||
                    message.ends_with("is a chart sheet: it has no cells"))
            << message;
      }
      document->follow_grown_rows(sheet, xlsx::CellRange{2, 1, 2, 3}, 9);
    }
    const std::string output = folder.file(std::string("out_") + file);
    document->save(output);
    EXPECT_EQ(test::ExcelRulesCheck::violations(output), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace ov::engine
