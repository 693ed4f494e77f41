// Templates of shapes that a naive fill saves as files Excel must repair:
// an array formula reaching below the template row, tables stacked on one
// sheet, a totals row, a named range over another table's header, and
// hyperlinks. Each is filled through the export with the real engine and
// the saved workbook judged by Excel's rules, not only by a reader.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <xlsxwriter.h>

#include <filesystem>
#include <regex>

#include "excel_export/workbook_fill.h"
#include "platform/engine/excel_rules_check.h"
#include "platform/testing/scratch_dir.h"
#include "platform/testing/xlsx_builder.h"
#include "platform/xlsx/reader.h"
#include "platform/xlsx/zip_package.h"

namespace ov::excel_export {
namespace {

using test::ExcelRulesCheck;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// ----- Fixtures --------------------------------------------------------------

// Named range "Block" = Data!$B$4:$D$4; D4:D6 hold one array formula.
void write_array_template(const std::string& path) {
  test::XlsxBuilder book(path);
  book.row("Data", 3, {1, 2}, 1);
  worksheet_write_array_formula(book.sheet("Data"), 3, 3, 5, 3, "{=B4:B6*2}", nullptr);
  book.define_name("Block", "=Data!$B$4:$C$4").define_name("Arrayed", "=Data!$B$4:$D$4").close();
}

// Table "Top" B2:C3 above table "Bottom" B6:C7; named range "Beside" on
// E2:F2 above table "Below" whose header row is E4:F4.
// With `comment`, H9 holds a comment: a note Excel anchors to the sheet's
// drawing layer, which the rows cannot take along.
void write_stacked_template(const std::string& path, bool array_formula = false, bool text_below = false) {
  test::XlsxBuilder book(path);
  book.table("Data", "Top", 1, 1, 2, 2, {"Name", "Amount"}).table("Data", "Bottom", 5, 1, 6, 2, {"Item", "Count"});
  book.cell("Data", 1, 4, "x");
  if (array_formula) worksheet_write_array_formula(book.sheet("Data"), 1, 7, 3, 7, "{=B2:B4}", nullptr);
  if (text_below) book.cell("Data", 3, 2, "note");
  book.define_name("Beside", "=Data!$E$2:$F$2").table("Data", "Below", 3, 4, 4, 5, {"Key", "Value"}).close();
}

// Table "Top" B2:C3 (template row 3) with, under it, two notes (B5, C6)
// and a chart of its columns anchored at B8; a named range "Beside" on
// E2:F2 plotted by a chart on sheet "Charts".
void write_charted_template(const std::string& path) {
  test::XlsxBuilder book(path);
  lxw_worksheet* data = book.sheet("Data");
  lxw_worksheet* charts = book.sheet("Charts");
  book.table("Data", "Top", 1, 1, 2, 2, {"Name", "Amount"});
  worksheet_write_comment(data, 4, 1, "first note");
  worksheet_write_comment(data, 5, 2, "second note");
  lxw_chart* under = workbook_add_chart(book.workbook(), LXW_CHART_COLUMN);
  chart_add_series(under, "=Data!$B$3:$B$3", "=Data!$C$3:$C$3");
  worksheet_insert_chart(data, 7, 1, under);
  book.define_name("Beside", "=Data!$E$2:$F$2");
  lxw_chart* other = workbook_add_chart(book.workbook(), LXW_CHART_LINE);
  chart_add_series(other, "=Data!$E$2:$E$2", "=Data!$F$2:$F$2");
  worksheet_insert_chart(charts, 1, 1, other);
  book.close();
}

// Table "Sums" B2:C4: header row 2, template row 3, totals row 4 ("Total",
// a sum of Amount). Sheet "Other" refers to the total in A1 and charts it.
void write_totals_template(const std::string& path) {
  test::XlsxBuilder book(path);
  lxw_worksheet* data = book.sheet("Data");
  lxw_worksheet* other = book.sheet("Other");
  book.cell("Other", 0, 0, "=Data!C4");
  lxw_chart* chart = workbook_add_chart(book.workbook(), LXW_CHART_COLUMN);
  chart_add_series(chart, nullptr, "=Data!$C$4");
  worksheet_insert_chart(other, 2, 0, chart);
  // A totals row is more than the builder's tables know.
  lxw_table_column name = {}, amount = {};
  name.header = const_cast<char*>("Name");
  name.total_string = const_cast<char*>("Total");
  amount.header = const_cast<char*>("Amount");
  amount.total_function = LXW_TABLE_FUNCTION_SUM;
  lxw_table_column* columns[] = {&name, &amount, nullptr};
  lxw_table_options options = {};
  options.name = const_cast<char*>("Sums");
  options.columns = columns;
  options.total_row = LXW_TRUE;
  worksheet_add_table(data, 1, 1, 3, 2, &options);
  book.close();
}

// Table "Links" B2:C3 whose template cell C3 links to a page; C6 (below the
// table) and E3 (beside it) carry links of their own.
void write_links_template(const std::string& path) {
  test::XlsxBuilder book(path);
  lxw_worksheet* data = book.table("Data", "Links", 1, 1, 2, 2, {"Name", "Page"}).sheet("Data");
  worksheet_write_url(data, 2, 2, "https://example.org/row", nullptr);
  worksheet_write_url(data, 5, 2, "https://example.org/below", nullptr);
  worksheet_write_url(data, 2, 4, "https://example.org/beside", nullptr);
  book.close();
}

// ----- Filling ---------------------------------------------------------------

std::vector<Json> records(int n) {
  std::vector<Json> out;
  for (int i = 1; i <= n; ++i) out.push_back({{"P", {{"Name", "n" + std::to_string(i)}, {"Amount", i}}}});
  return out;
}

// Name in the target's first column, Amount in its second.
std::vector<Json> mapping_config() {
  return {{{"field_name", "Name"}, {"field_group", "P"}, {"Cols", 1}},
          {{"field_name", "Amount"}, {"field_group", "P"}, {"Cols", 2}}};
}

class TemplateShapes : public ::testing::Test {
 protected:
  // Fills `target` of the template with `n` records as the export does and
  // saves it; the text of a refusal, or "" once saved.
  std::string fill(const std::string& template_path, const std::string& target, int n) {
    auto book = engine::open_document(template_path);
    Json sheet_def = {{"source_type", "Inclusions"}, {"source", "Cols"}, {"target_name", target}};
    const ExportSources sources = make_export_sources(records(n), {}, mapping_config(), {});  // read again while saving
    try {
      process_sheet(*book, parse_sheet_row(sheet_def).value(), sources, variables, "W1 (out.xlsx)");
    } catch (const TargetCannotGrow& refused) {
      return refused.what();
    }
    book->save(output);
    return "";
  }

  std::string stored(int row, int column) {
    auto sheet = xlsx::Workbook::open(output).read_sheet("Data", xlsx::ReadMode::Stored);
    if (row > sheet.max_row || column > sheet.max_col) return "";
    const xlsx::Cell& cell = sheet.at(row, column);
    return cell.type == xlsx::CellType::Whole ? std::to_string(cell.whole) : cell.text;
  }

  std::string sheet_xml() { return xlsx::ZipPackage::open(output).read("xl/worksheets/sheet1.xml"); }

  ov::test::ScratchDir dir;
  std::string output = dir.file("out.xlsx");
  TemplateVariables variables = template_variables_at(Microseconds(std::chrono::seconds(1738366200)));
};

std::vector<std::string> all_matches(const std::string& text, const std::string& pattern) {
  std::vector<std::string> found;
  std::regex expression(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), expression); it != std::sregex_iterator(); ++it) {
    found.push_back((*it)[1].str());
  }
  return found;
}

// ----- Cases -----------------------------------------------------------------

TEST_F(TemplateShapes, AnArrayFormulaReachingBelowTheTemplateRowBecomesOneArrayPerRow) {
  const std::string tpl = dir.file("arrays.xlsx");
  write_array_template(tpl);
  ASSERT_EQ(fill(tpl, "Arrayed", 5), "");
  EXPECT_THAT(ExcelRulesCheck::violations(output), IsEmpty());
  EXPECT_THAT(all_matches(sheet_xml(), R"re(t="array" ref="([A-Z0-9:]+)")re"),
              ElementsAre("D4", "D5", "D6", "D7", "D8"));
  EXPECT_EQ(stored(8, 2), "n5");
}

TEST_F(TemplateShapes, AnArrayFormulaKeepsItsRowsWhenTheFillDoesNotReachThem) {
  const std::string tpl = dir.file("arrays.xlsx");
  write_array_template(tpl);
  ASSERT_EQ(fill(tpl, "Block", 5), "");  // the array's column is not part of the target
  EXPECT_THAT(ExcelRulesCheck::violations(output), IsEmpty());
  EXPECT_THAT(all_matches(sheet_xml(), R"re(t="array" ref="([A-Z0-9:]+)")re"), ElementsAre("D4:D6"));
}

TEST_F(TemplateShapes, StackedTablesMoveDownAsTheTargetAboveGrows) {
  const std::string tpl = dir.file("stacked.xlsx");
  write_stacked_template(tpl);
  struct Case {
    std::string target;
    int records;
    std::vector<std::string> tables;  // Top, Bottom, Below
  };
  const Case cases[] = {
      {"Top", 1, {"B2:C3", "B6:C7", "E4:F5"}},
      // Rows 4 and below go down by 3: "Below" beside with them.
      {"Top", 4, {"B2:C6", "B9:C10", "E7:F8"}},
      // Rows 3 and below go down by 2: "Top" beside reaches across them and
      // grows, as an inserted row grows it in Excel.
      {"Beside", 3, {"B2:C5", "B8:C9", "E6:F7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target + " " + std::to_string(c.records));
    std::filesystem::remove(output);
    ASSERT_EQ(fill(tpl, c.target, c.records), "");
    EXPECT_THAT(ExcelRulesCheck::violations(output), IsEmpty());
    std::vector<std::string> refs;
    for (const auto& table : xlsx::Workbook::open(output).tables("Data")) refs.push_back(table.ref);
    EXPECT_EQ(refs, c.tables);
  }
  auto data = xlsx::Workbook::open(output).read_sheet("Data", xlsx::ReadMode::Stored);
  EXPECT_EQ(data.at(8, 2).text, "Item");  // Bottom's header, two rows down
  EXPECT_EQ(data.at(4, 5).text, "n3");
}

// The rows under a target that keep together (an array formula over H2:H4)
// cannot make room: the fill takes the rows below only where they hold
// nothing; otherwise the workbook fails with a line naming what is in the
// way and what the fill would write over.
TEST_F(TemplateShapes, ATargetWhoseRowsCannotMoveFailsItsWorkbookNamingWhatIsInTheWay) {
  struct Case {
    std::string target;
    int records;
    bool text_below;  // C4 holds a text
    std::string refusal;
  };
  const Case cases[] = {
      {"Top", 2, false, ""},
      {"Top", 3, false, ""},
      {"Top", 4, false,
       "Table 'Top' cannot grow to 4 rows over table 'Bottom' (Data!B4:C6): The rows of sheet 'Data' from row 4 "
       "cannot move down: the array formula at H2:H4 reaches across row 4"},
      {"Top", 2, true,
       "Table 'Top' cannot grow to 2 rows over the cell C4 (Data!B4:C4): The rows of sheet 'Data' from row 4 cannot "
       "move down: the array formula at H2:H4 reaches across row 4"},
      {"Beside", 2, false, ""},
      {"Beside", 3, false,
       "Named range 'Beside' cannot grow to 3 rows over table 'Below' (Data!E3:F4): The rows of sheet 'Data' from row "
       "3 cannot move down: the array formula at H2:H4 reaches across row 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target + " " + std::to_string(c.records));
    const std::string tpl = dir.file("stacked.xlsx");
    write_stacked_template(tpl, true, c.text_below);
    std::filesystem::remove(output);
    EXPECT_EQ(fill(tpl, c.target, c.records), c.refusal);
    EXPECT_EQ(std::filesystem::exists(output), c.refusal.empty());
    if (c.refusal.empty()) {
      EXPECT_THAT(ExcelRulesCheck::violations(output), IsEmpty());
    }
  }
}

// The notes and the chart under a growing table go down with their rows,
// and the charts of both targets, on their sheet or another, plot every
// filled row with the values the fill wrote.
TEST_F(TemplateShapes, NotesAndChartsUnderAGrowingTargetMoveAndChartsPlotEveryRow) {
  const std::string tpl = dir.file("charted.xlsx");
  write_charted_template(tpl);
  ASSERT_EQ(fill(tpl, "Top", 5), "");
  EXPECT_THAT(ExcelRulesCheck::violations(output), IsEmpty());
  auto package = xlsx::ZipPackage::open(output);
  EXPECT_THAT(all_matches(package.read("xl/comments1.xml"), R"re(<comment ref="([A-Z0-9]+)")re"),
              ElementsAre("B9", "C10"));
  EXPECT_THAT(all_matches(package.read("xl/drawings/drawing1.xml"), R"re(<xdr:row>(\d+)</xdr:row>)re"),
              ElementsAre("11", "25"));
  const std::string under = package.read("xl/charts/chart1.xml");
  EXPECT_THAT(all_matches(under, "<c:f>([^<]*)</c:f>"), ElementsAre("Data!$B$3:$B$7", "Data!$C$3:$C$7"));
  EXPECT_THAT(all_matches(under, "<c:v>([^<]*)</c:v>"),
              ElementsAre("n1", "n2", "n3", "n4", "n5", "1", "2", "3", "4", "5"));
  EXPECT_EQ(stored(9, 2), "");  // no note's cell was written over

  ASSERT_EQ(fill(tpl, "Beside", 3), "");
  EXPECT_THAT(ExcelRulesCheck::violations(output), IsEmpty());
  EXPECT_THAT(all_matches(xlsx::ZipPackage::open(output).read("xl/charts/chart2.xml"), "<c:f>([^<]*)</c:f>"),
              ElementsAre("Data!$E$2:$E$4", "Data!$F$2:$F$4"));
}

TEST_F(TemplateShapes, ATotalsRowStaysBelowTheFilledRows) {
  const std::string tpl = dir.file("totals.xlsx");
  write_totals_template(tpl);
  ASSERT_EQ(fill(tpl, "Sums", 5), "");
  EXPECT_THAT(ExcelRulesCheck::violations(output), IsEmpty());
  auto book = xlsx::Workbook::open(output);
  auto tables = book.tables("Data");
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].ref, "B2:C8");
  EXPECT_EQ(tables[0].totals_row_count, 1);
  EXPECT_EQ(stored(7, 2), "n5");
  EXPECT_EQ(stored(7, 3), "5");
  EXPECT_EQ(stored(8, 2), "Total");
  EXPECT_EQ(stored(8, 3), "=SUBTOTAL(109,[Amount])");
  // The totals row carries the total of the filled rows, not the template's.
  EXPECT_THAT(sheet_xml(), HasSubstr("SUBTOTAL(109,[Amount])</f><v>15</v>"));
}

TEST_F(TemplateShapes, ATotalsRowTableWithOneRecordKeepsItsShape) {
  const std::string tpl = dir.file("totals.xlsx");
  write_totals_template(tpl);
  ASSERT_EQ(fill(tpl, "Sums", 1), "");
  EXPECT_THAT(ExcelRulesCheck::violations(output), IsEmpty());
  EXPECT_EQ(xlsx::Workbook::open(output).tables("Data").at(0).ref, "B2:C4");
  EXPECT_EQ(stored(3, 2), "n1");
  EXPECT_EQ(stored(4, 2), "Total");
}

TEST_F(TemplateShapes, HyperlinksFollowThePastedRowsAndLeaveThePastedOverCells) {
  const std::string tpl = dir.file("links.xlsx");
  write_links_template(tpl);
  ASSERT_EQ(fill(tpl, "Links", 5), "");
  EXPECT_THAT(ExcelRulesCheck::violations(output), IsEmpty());
  EXPECT_THAT(all_matches(sheet_xml(), R"re(<hyperlink ref="([A-Z0-9:]+)")re"), UnorderedElementsAre("C3:C7", "E3", "C10"));
}

// The check itself: each damage below is one that Excel repairs.
TEST_F(TemplateShapes, TheRulesCheckNamesWhatExcelWouldRepair) {
  write_totals_template(dir.file("totals.xlsx"));
  ASSERT_EQ(fill(dir.file("totals.xlsx"), "Sums", 5), "");
  std::filesystem::rename(output, dir.file("totals_out.xlsx"));
  write_array_template(dir.file("arrays.xlsx"));
  ASSERT_EQ(fill(dir.file("arrays.xlsx"), "Arrayed", 3), "");
  std::filesystem::rename(output, dir.file("arrays_out.xlsx"));
  struct Case {
    std::string filled, part, from, to, problem;
  };
  const std::string sheet = "xl/worksheets/sheet1.xml";
  const Case cases[] = {
      {"totals_out.xlsx", "xl/tables/table1.xml", "name=\"Amount\"", "name=\"Sum\"",
       "names column 2 'Sum' but its header cell holds 'Amount'"},
      {"totals_out.xlsx", sheet, "</sheetData>",
       "</sheetData><mergeCells count=\"2\"><mergeCell ref=\"E1:F2\"/><mergeCell ref=\"F2:G3\"/></mergeCells>",
       "overlapping merged areas: E1:F2 and F2:G3"},
      {"totals_out.xlsx", sheet, "</sheetData>",
       "</sheetData><mergeCells count=\"3\"><mergeCell ref=\"E5:F5\"/></mergeCells>",
       "mergeCells says count=3 but holds 1"},
      {"totals_out.xlsx", sheet, "</sheetData>", "</sheetData><mergeCells><mergeCell ref=\"B5:C5\"/></mergeCells>",
       "table Sums covers the merged area B5:C5"},
      {"totals_out.xlsx", sheet, "<row r=\"4\"", "<row r=\"2\"", "row 2 comes after row 3"},
      {"totals_out.xlsx", sheet, "<c r=\"C3\"", "<c r=\"A3\"", "cell A3 is out of column order"},
      {"arrays_out.xlsx", sheet, "ref=\"D5\"", "ref=\"D5:D6\"", "overlapping array formulas: array D5:D6 and array D6"},
      {"arrays_out.xlsx", sheet, "ref=\"D5\"", "ref=\"D5:D6\"", "formula at D6 lies inside the array D5:D6"},
      {"totals_out.xlsx", "[Content_Types].xml", "</Types>",
       "<Override PartName=\"/xl/gone.xml\" ContentType=\"x\"/></Types>",
       "content type given for missing part 'xl/gone.xml'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    xlsx::ZipPackage package = xlsx::ZipPackage::open(dir.file(c.filled));
    EXPECT_THAT(ExcelRulesCheck::violations(dir.file(c.filled)), IsEmpty());
    std::vector<xlsx::ZipEntry> entries;
    for (const std::string& name : package.entry_names()) {
      std::string bytes = package.read(name);
      if (name == c.part) {
        auto at = bytes.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        bytes.replace(at, c.from.size(), c.to);
      }
      entries.push_back({name, std::move(bytes)});
    }
    xlsx::write_zip_file(output, entries);
    EXPECT_THAT(ExcelRulesCheck::violations(output), ::testing::Contains(HasSubstr(c.problem)));
  }
}

}  // namespace
}  // namespace ov::excel_export
