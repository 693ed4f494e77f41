#include "platform/engine/chart_part.h"

#include <gtest/gtest.h>
#include <xlsxwriter.h>


#include "platform/engine/engine.h"
#include "platform/engine/excel_rules_check.h"
#include "platform/testing/scratch_dir.h"
#include "platform/testing/xlsx_builder.h"
#include "platform/testing/regex_groups.h"
#include "platform/xlsx/zip_package.h"

namespace ov::engine {
namespace {

using ov::test::captured_groups;
using ov::test::ScratchDir;

// Sheet "Data": table "T" over A4:C5 (header "Centre", "Count", "Share",
// template row 5: "c0", 0, 0), a print area A1:C5. Sheet "Plain": named
// range "Rng" = Plain!$A$5:$B$5 under a filter over A4:B5. A bar chart of
// T's columns on "Other" (name Data!$B$4, categories Data!$A$5:$A$5,
// values Data!$B$5:$B$5; a second series along the template row,
// Data!$B$5:$C$5), the same values as a scatter on a chart sheet,
// a line over the names "Counts" (Data!$B$5:$B$5) on "Other" (and a
// name "Dynamic" that computes its cells from Data!$B$5), and on
// "Summary" a chart of B2, a sum over T's counts.
void write_chart_template(const std::string& path) {
  test::XlsxBuilder book(path);
  lxw_workbook* workbook = book.workbook();
  lxw_worksheet* data = book.sheet("Data");
  lxw_worksheet* plain = book.sheet("Plain");
  lxw_worksheet* other = book.sheet("Other");
  book.cell("Data", 0, 0, "Counts per centre");
  book.row("Data", 3, {"Centre", "Count", "Share"}).row("Data", 4, {"c0", 0, 0});
  book.table("Data", "T", 3, 0, 4, 2, {"Centre", "Count", "Share"});
  worksheet_print_area(data, 0, 0, 4, 2);
  book.row("Plain", 3, {"Key", "Value"});
  worksheet_autofilter(plain, 3, 0, 4, 1);
  book.define_name("Rng", "=Plain!$A$5:$B$5").define_name("Counts", "=Data!$B$5:$B$5");
  book.define_name("Dynamic", "=OFFSET(Data!$B$5,0,0,COUNTA(Data!$B:$B)-1)");

  lxw_chart* bars = workbook_add_chart(workbook, LXW_CHART_BAR);
  lxw_chart_series* series = chart_add_series(bars, "=Data!$A$5:$A$5", "=Data!$B$5:$B$5");
  chart_series_set_name(series, "=Data!$B$4");
  chart_add_series(bars, nullptr, "=Data!$B$5:$C$5");  // along the template row
  worksheet_insert_chart(other, 1, 1, bars);
  lxw_chart* line = workbook_add_chart(workbook, LXW_CHART_LINE);
  chart_add_series(line, nullptr, "=Other!Counts");
  worksheet_insert_chart(other, 20, 1, line);
  lxw_worksheet* summary = book.sheet("Summary");
  worksheet_write_formula_num(summary, 1, 1, "=SUM(Data!B5:B40)", nullptr, 0);
  lxw_chart* total = workbook_add_chart(workbook, LXW_CHART_COLUMN);
  chart_add_series(total, nullptr, "=Summary!$B$2");
  worksheet_insert_chart(summary, 3, 1, total);
  lxw_chartsheet* sheet = workbook_add_chartsheet(workbook, "Scatter");
  lxw_chart* scatter = workbook_add_chart(workbook, LXW_CHART_SCATTER);
  chart_add_series(scatter, "=Data!$B$5:$B$5", "=Data!$C$5:$C$5");
  chartsheet_set_chart(sheet, scatter);
  book.close();
}

std::string part_text(const std::string& path, const std::string& part) {
  return xlsx::ZipPackage::open(path).read(part);
}

// A fill as the export makes one: the table's data rows grow to `rows`,
// the references that cover them follow, and the rows are filled.
void fill_table(Document& document, int rows) {
  document.follow_grown_rows("Data", xlsx::CellRange{5, 1, 5, 3}, 4 + rows);
  document.resize_table("Data", "T", xlsx::CellRange{4, 1, 4 + rows, 3});
  RowValues values;
  values.columns = {1, 2};
  values.row_values = [](std::size_t row, std::vector<CellValue>& out) {
    out[0] = "c" + std::to_string(row + 1);
    out[1] = static_cast<std::int64_t>(10 * (row + 1));
  };
  document.fill("Data", xlsx::CellRange{5, 1, 4 + rows, 3}, std::move(values));
}

class ChartsFollow : public ::testing::Test {
 protected:
  void SetUp() override { write_chart_template(template_path); }
  ScratchDir folder;
  std::string template_path = folder.file("template.xlsx");
  std::string output_path = folder.file("out.xlsx");
};

TEST_F(ChartsFollow, SeriesOnAnySheetAndChartSheetsCoverTheFilledRows) {
  auto document = open_document(template_path);
  fill_table(*document, 12);
  document->save(output_path);
  EXPECT_EQ(test::ExcelRulesCheck::violations(output_path), std::vector<std::string>{});
  // A second save writes the same caches.
  const std::string again = folder.file("again.xlsx");
  document->save(again);
  for (const char* chart : {"xl/charts/chart1.xml", "xl/charts/chart3.xml"}) {
    EXPECT_EQ(part_text(again, chart), part_text(output_path, chart)) << chart;
  }

  const std::string bars = part_text(output_path, "xl/charts/chart1.xml");
  EXPECT_EQ(captured_groups(bars, "<c:f>([^<]*)</c:f>"),
            (std::vector<std::string>{"Data!$B$4", "Data!$A$5:$A$16", "Data!$B$5:$B$16", "Data!$B$5:$C$5"}));
  // The categories are the texts the fill wrote, the values its numbers;
  // the series name, a header cell the fill did not touch, keeps its cache.
  EXPECT_EQ(captured_groups(bars, "<c:ptCount val=\"(\\d+)\"/>"), (std::vector<std::string>{"1", "12", "12"}));
  const auto points = captured_groups(bars, "<c:v>([^<]*)</c:v>");
  ASSERT_EQ(points.size(), 25u) << bars;
  EXPECT_EQ(points[0], "Count");
  EXPECT_EQ(points[1], "c1");
  EXPECT_EQ(points[12], "c12");
  EXPECT_EQ(points[13], "10");
  EXPECT_EQ(points[24], "120");

  // A chart sheet's chart: x values known, y values a column the fill only
  // copied, whose cache goes so that readers take the cells.
  const std::string scatter = part_text(output_path, "xl/charts/chart4.xml");
  EXPECT_EQ(captured_groups(scatter, "<c:f>([^<]*)</c:f>"), (std::vector<std::string>{"Data!$B$5:$B$16", "Data!$C$5:$C$16"}));
  EXPECT_EQ(captured_groups(scatter, "<c:ptCount val=\"(\\d+)\"/>"), (std::vector<std::string>{"12"}));

  // A chart of a defined name keeps plotting the name, which grew; its
  // cache cannot be judged from the name and goes.
  const std::string line = part_text(output_path, "xl/charts/chart2.xml");
  EXPECT_EQ(captured_groups(line, "<c:f>([^<]*)</c:f>"), (std::vector<std::string>{"Other!Counts"}));
  EXPECT_EQ(line.find("numCache"), std::string::npos) << line;
  const std::string workbook = part_text(output_path, "xl/workbook.xml");
  EXPECT_NE(workbook.find("<definedName name=\"Counts\">Data!$B$5:$B$16</definedName>"), std::string::npos) << workbook;
  EXPECT_NE(workbook.find("localSheetId=\"0\">Data!$A$1:$C$16</definedName>"), std::string::npos) << workbook;
  EXPECT_NE(workbook.find(">OFFSET(Data!$B$5,0,0,COUNTA(Data!$B:$B)-1)</definedName>"), std::string::npos) << workbook;

  // The sum follows the filled rows: its cache holds the result the
  // workbook is saved with (10 + 20 + ... + 120), not the template's 0.
  const std::string total = part_text(output_path, "xl/charts/chart3.xml");
  EXPECT_EQ(captured_groups(total, "<c:f>([^<]*)</c:f>"), (std::vector<std::string>{"Summary!$B$2"}));
  EXPECT_EQ(captured_groups(part_text(template_path, "xl/charts/chart3.xml"), "<c:v>([^<]*)</c:v>"), (std::vector<std::string>{"0"}));
  EXPECT_EQ(captured_groups(total, "<c:v>([^<]*)</c:v>"), (std::vector<std::string>{"780"})) << total;
}

TEST_F(ChartsFollow, ANamedRangeTakesItsFilterAndFilterRangeAlong) {
  auto document = open_document(template_path);
  document->follow_grown_rows("Plain", xlsx::CellRange{5, 1, 5, 2}, 9);
  document->set_name("Rng", "Plain", xlsx::CellRange{5, 1, 9, 2});
  document->save(output_path);
  EXPECT_EQ(test::ExcelRulesCheck::violations(output_path), std::vector<std::string>{});
  const std::string workbook = part_text(output_path, "xl/workbook.xml");
  EXPECT_NE(workbook.find("_xlnm._FilterDatabase\" localSheetId=\"1\" hidden=\"1\">Plain!$A$4:$B$9<"), std::string::npos)
      << workbook;
  EXPECT_NE(workbook.find("<definedName name=\"Rng\">Plain!$A$5:$B$9<"), std::string::npos) << workbook;
  EXPECT_NE(part_text(output_path, "xl/worksheets/sheet2.xml").find("<autoFilter ref=\"A4:B9\""), std::string::npos);
  // Nothing the charts plot changed: they keep their parts as they were.
  EXPECT_EQ(part_text(output_path, "xl/charts/chart1.xml"), part_text(template_path, "xl/charts/chart1.xml"));
}

TEST_F(ChartsFollow, CachesOfCellsWrittenAfterTheFillGo) {
  auto document = open_document(template_path);
  fill_table(*document, 3);
  document->write("Data", xlsx::CellRange{6, 2, 6, 2}, std::int64_t{99});
  document->save(output_path);
  const std::string bars = part_text(output_path, "xl/charts/chart1.xml");
  EXPECT_EQ(captured_groups(bars, "<c:ptCount val=\"(\\d+)\"/>"), (std::vector<std::string>{"1", "3"})) << bars;
}

// The dashboard template: charts of tbl_Centres (A4:F5) and tbl_Incl
// (A4:J5, formula columns H to J) on the tables' sheets and on another.
TEST(DashboardCharts, EverySeriesOfEveryChartCoversAllTheFilledRows) {
  ov::test::ScratchDir folder;
  const std::string output = folder.file("dashboard.xlsx");
  auto document = open_document(std::string(OV_SOURCE_DIR) + "/src/platform/engine/testdata/t1_charts.xlsx");
  auto fill_target = [&](const std::string& sheet, const std::string& table, int right, int rows,
                         std::vector<int> columns) {
    document->follow_grown_rows(sheet, xlsx::CellRange{5, 1, 5, right}, 4 + rows);
    document->resize_table(sheet, table, xlsx::CellRange{4, 1, 4 + rows, right});
    RowValues values;
    values.columns = std::move(columns);
    values.row_values = [](std::size_t row, std::vector<CellValue>& out) {
      out[0] = "Centre " + std::to_string(row + 1);
      for (std::size_t i = 1; i < out.size(); ++i) out[i] = static_cast<std::int64_t>((row + 1) * i);
    };
    document->fill(sheet, xlsx::CellRange{5, 1, 4 + rows, right}, std::move(values));
  };
  fill_target("Centres", "tbl_Centres", 6, 12, {1, 2, 3, 4, 5});
  fill_target("Inclusions", "tbl_Incl", 10, 40, {1, 2, 3, 4, 5, 6, 7});
  document->save(output);
  EXPECT_EQ(test::ExcelRulesCheck::violations(output), std::vector<std::string>{});

  auto package = xlsx::ZipPackage::open(output);
  for (int chart = 1; chart <= 6; ++chart) {
    SCOPED_TRACE(chart);
    const std::string text = package.read("xl/charts/chart" + std::to_string(chart) + ".xml");
    for (const std::string& reference : captured_groups(text, "<c:f>([^<]*)</c:f>")) {
      if (reference.back() == '4' || reference.find("!cht") != std::string::npos) continue;  // a header, a name
      const bool centres = reference.rfind("Centres!", 0) == 0;
      EXPECT_TRUE(reference.ends_with(centres ? "$16" : "$44")) << reference;
    }
    // Caches: the header's one point, or one per filled row when the fill
    // wrote the values or the formulas have results; none for the names.
    for (const std::string& count : captured_groups(text, "<c:ptCount val=\"(\\d+)\"/>")) {
      EXPECT_TRUE(count == "1" || count == "12" || count == "40") << count;
    }
    if (chart == 6) {
      EXPECT_EQ(text.find("numCache"), std::string::npos);
    }
  }
}

// A chart of the 2016 kinds keeps its values in levels beside each
// reference: they go when the cells are filled, as no fill writes them.
TEST(ChartEx, ReferencesFollowAndLevelsOfFilledCellsGo) {
  const std::string text =
      R"(<cx:chartSpace xmlns:cx="http://schemas.microsoft.com/office/drawing/2014/chartex"><cx:chartData>)"
      R"(<cx:data id="0"><cx:strDim type="cat"><cx:f dir="row">Data!$A$5:$A$5</cx:f>)"
      R"(<cx:lvl ptCount="1"><cx:pt idx="0">c0</cx:pt></cx:lvl></cx:strDim>)"
      R"(<cx:numDim type="val"><cx:f>Other!$B$2:$B$9</cx:f><cx:lvl ptCount="8" formatCode="General"/></cx:numDim>)"
      R"(</cx:data></cx:chartData></cx:chartSpace>)";
  ChartPart part("book.xlsx", "xl/charts/chartEx1.xml", text);
  part.follow_grown_rows(xlsx::GrownRows{"Data", 5, 5, 1, 3, 30});
  part.follow_inserted_rows(xlsx::InsertedRows{"Other", 4, 2});
  ChartCells cells;
  cells.any_edit = true;
  cells.edited = [](const std::string& sheet, const xlsx::CellRange&) { return sheet == "Data"; };
  cells.computed = [](const std::string&, const xlsx::CellRange&) { return false; };
  cells.known = [](const std::string&, const xlsx::CellRange&) { return false; };
  cells.each_value = [](const std::string&, const xlsx::CellRange&, const std::function<void(const CellValue&)>&) {};
  part.refresh_caches(cells);
  const std::string saved = part.serialize();
  EXPECT_NE(saved.find(R"(<cx:strDim type="cat"><cx:f dir="row">Data!$A$5:$A$30</cx:f></cx:strDim>)"), std::string::npos)
      << saved;
  // Other!B2:B9 reaches across the rows inserted at row 4: it grows, and
  // its level, two points short now, goes.
  EXPECT_NE(saved.find(R"(<cx:numDim type="val"><cx:f>Other!$B$2:$B$11</cx:f></cx:numDim>)"), std::string::npos)
      << saved;
}

}  // namespace
}  // namespace ov::engine
