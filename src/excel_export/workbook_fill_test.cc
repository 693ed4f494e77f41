#include "excel_export/workbook_fill.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/engine/excel_rules_check.h"
#include "platform/testing/log_capture.h"
#include "platform/testing/scratch_dir.h"
#include "platform/testing/xlsx_builder.h"
#include "platform/xlsx/reader.h"
#include "platform/xlsx/zip_package.h"

namespace ov::excel_export {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Records whose fields sit at offsets 0, 1, 2, 5, 6 and 9 of a target B:K.
std::vector<Json> offset_records(int n) {
  std::vector<Json> out;
  for (int i = 1; i <= n; ++i)
    out.push_back({{"P", {{"Id", i}, {"Name", "n" + std::to_string(i)}, {"Flag", i % 2 == 0}, {"D", 0.5 * i},
                          {"E", "=not a formula"}, {"F", "f"}}}});
  return out;
}

std::vector<Json> offset_mapping_config() {
  std::vector<Json> config;
  int position[] = {1, 2, 3, 6, 7, 10};
  const char* fields[] = {"Id", "Name", "Flag", "D", "E", "F"};
  for (int i = 0; i < 6; ++i) config.push_back({{"field_name", fields[i]}, {"field_group", "P"}, {"Cols", position[i]}});
  return config;
}

// Sheet "Cover" (active, B2 named "Stamp"); sheet "Data" with B7 selected:
// table T_Incl B3:K4 (template row 4 holds =B4*2 in E), a note in C30 and a
// text right of the target in L10; sheet "Other": named range Block on
// B4:K4, headerless table T_Bare on B40:K40; named range OverHeader on
// T_Incl's header row.
void write_template(const std::string& path) {
  ov::test::XlsxBuilder b(path);
  b.cell("Cover", 1, 1, "stamp here");
  b.table("Data", "T_Incl", 2, 1, 3, 10, {"Id", "Name", "Flag", "E", "F", "D", "Text", "H", "I", "F2"});
  b.cell("Data", 3, 4, "=B4*2");
  b.cell("Data", 29, 2, "note below");
  b.cell("Data", 9, 11, "right of target");
  b.select("Data", 6, 1, 6, 1);
  b.cell("Other", 3, 1, 0);
  b.table("Other", "T_Bare", 39, 1, 39, 10, {}, false);
  b.define_name("Block", "=Other!$B$4:$K$4");
  b.define_name("Stamp", "=Cover!$B$2");
  b.define_name("OverHeader", "=Data!$B$3:$K$3");
  b.activate("Cover");
}

class ExportFill : public ::testing::Test {
 protected:
  void SetUp() override { write_template(template_path); }

  // Handles one sheet definition on the template and saves the result;
  // whether it was handled (the whole result in `last`).
  bool fill(const Json& sheet_def, const std::vector<Json>& incl) {
    auto book = engine::open_document(template_path);
    const ExportSources sources = make_export_sources(incl, {}, offset_mapping_config(), {});  // read again while saving
    last = process_sheet(*book, parse_sheet_row(sheet_def).value(), sources, vars, "W1 (out.xlsx)");
    book->save(output);
    return last.end == TargetEnd::Handled;
  }
  TargetResult last;
  static Json table_row(const char* target) {
    return {{"source_type", "Inclusions"}, {"source", "Cols"}, {"target_name", target}};
  }
  const xlsx::Cell& cell(const char* sheet, int row, int column) {
    sheets.push_back(xlsx::Workbook::open(output).read_sheet(sheet, xlsx::ReadMode::Stored));
    return sheets.back().at(row, column);
  }
  std::string text(const char* sheet, int row, int column) { return cell(sheet, row, column).text; }
  std::string table_ref(const char* sheet) { return xlsx::Workbook::open(output).tables(sheet).at(0).ref; }

  ov::test::ScratchDir dir;
  std::string template_path = dir.file("tpl.xlsx");
  std::string output = dir.file("out.xlsx");
  std::deque<xlsx::SheetData> sheets;
  TemplateVariables vars = template_variables_at(Microseconds(std::chrono::seconds(1738366200)));  // 2025-01-31 23:30Z
};

TEST_F(ExportFill, TwentyRecordsIntoATableWithHeader) {
  ov::test::LogCapture log;
  ASSERT_TRUE(fill(table_row("T_Incl"), offset_records(20)));
  EXPECT_THAT(log.lines(), IsEmpty());
  EXPECT_THAT(test::ExcelRulesCheck::violations(output), IsEmpty());
  EXPECT_EQ(table_ref("Data"), "B3:K23");
  // Mapped columns hold the data; unmapped E keeps the template's formula,
  // following each row.
  EXPECT_EQ(cell("Data", 23, 2).whole, 20);
  EXPECT_EQ(text("Data", 23, 3), "n20");
  EXPECT_TRUE(cell("Data", 5, 4).boolean);
  EXPECT_EQ(cell("Data", 4, 7).number, 0.5);
  EXPECT_EQ(text("Data", 23, 5), "=B23*2");
  EXPECT_EQ(text("Data", 4, 8), "=not a formula");  // data stays text
  EXPECT_FALSE(cell("Data", 4, 8).is_formula);
  // Whole rows below the template row moved down by the 19 rows it grew.
  EXPECT_EQ(text("Data", 29, 12), "right of target");
  EXPECT_EQ(text("Data", 49, 3), "note below");
  // The view is the template's: Cover active, B7 selected on Data.
  xlsx::ZipPackage saved = xlsx::ZipPackage::open(output);
  EXPECT_THAT(saved.read("xl/workbook.xml"), ::testing::Not(HasSubstr("activeTab")));
  EXPECT_THAT(saved.read("xl/worksheets/sheet2.xml"), HasSubstr("sqref=\"B7\""));
}

TEST_F(ExportFill, NamedRangeAndHeaderlessTableAreStretched) {
  ASSERT_TRUE(fill(table_row("Block"), offset_records(20)));
  auto names = xlsx::Workbook::open(output).defined_names();
  auto block = std::find_if(names.begin(), names.end(), [](const auto& n) { return n.name == "Block"; });
  ASSERT_NE(block, names.end());
  EXPECT_EQ(block->refers_to, "Other!$B$4:$K$23");
  EXPECT_EQ(text("Other", 23, 3), "n20");

  ASSERT_TRUE(fill(table_row("T_Bare"), offset_records(20)));
  EXPECT_EQ(table_ref("Other"), "B40:K59");
  EXPECT_EQ(text("Other", 59, 3), "n20");
  EXPECT_THAT(test::ExcelRulesCheck::violations(output), IsEmpty());
}

TEST_F(ExportFill, OneRecordGoesIntoTheTemplateRowAndNoneLeavesItAlone) {
  ASSERT_TRUE(fill(table_row("T_Incl"), offset_records(1)));
  EXPECT_EQ(table_ref("Data"), "B3:K4");
  EXPECT_EQ(cell("Data", 4, 2).whole, 1);
  EXPECT_TRUE(cell("Data", 5, 2).empty());

  ov::test::LogCapture log;
  Json none_pass = table_row("T_Incl");
  none_pass["filter_condition"] = Json::parse(R"([["P.Id", ">", 100]])");
  ASSERT_TRUE(fill(none_pass, offset_records(3)));
  EXPECT_EQ(table_ref("Data"), "B3:K4");
  EXPECT_TRUE(cell("Data", 4, 2).empty());
  EXPECT_EQ(text("Data", 4, 5), "=B4*2");
  EXPECT_THAT(log.lines(), IsEmpty());
}

TEST_F(ExportFill, MissingFieldIsEmptyUnlessANullRuleReplacesIt) {
  std::vector<Json> incl = offset_records(2);
  incl[1]["P"].erase("Name");
  ASSERT_TRUE(fill(table_row("T_Incl"), incl));
  EXPECT_TRUE(cell("Data", 5, 3).empty());

  Json with_rule = table_row("T_Incl");
  with_rule["value_replacement"] = Json::parse(R"([[null, "?"], [true, "Oui"], [false, "Non"]])");
  ASSERT_TRUE(fill(with_rule, incl));
  EXPECT_EQ(text("Data", 5, 3), "?");
  EXPECT_EQ(text("Data", 4, 4), "Non");
  EXPECT_EQ(text("Data", 5, 4), "Oui");
}

TEST_F(ExportFill, TargetsThatCannotBeFilled) {
  ov::test::LogCapture log;
  EXPECT_FALSE(fill(table_row("Nowhere"), offset_records(2)));
  EXPECT_THAT(log.lines(), ElementsAre("WARNING - Named range or table 'Nowhere' not found in workbook",
                                       "WARNING - Target 'Nowhere' not found (neither table nor named range)"));
  EXPECT_EQ(last.not_filled, "no table or named range of that name");
  // Unknown source type: no sheet definition, nothing to fill. Missing
  // mapping column: the target is not filled.
  EXPECT_FALSE(parse_sheet_row({{"source_type", "Other"}, {"source", "Cols"}, {"target_name", "T"}}));
  EXPECT_FALSE(fill({{"source_type", "Inclusions"}, {"source", "Nope"}, {"target_name", "T"}}, offset_records(1)));
  EXPECT_EQ(last.not_filled, "column mapping 'Nope' not found or empty");
  // A named range over a table's header row: the fill is refused and
  // logged; the row counts as handled, its target as not filled.
  EXPECT_TRUE(fill(table_row("OverHeader"), offset_records(1)));
  EXPECT_EQ(last.not_filled, "Cannot fill B3:K3: it holds the header row of table 'T_Incl'");
  EXPECT_EQ(text("Data", 3, 2), "Id");
  EXPECT_TRUE(fill(table_row("T_Incl"), offset_records(2)));
  EXPECT_EQ(last.not_filled, "") << "a filled target";
  // An unordered filter fails the workbook: it is not caught here.
  Json bad = table_row("Nowhere");
  bad["filter_condition"] = Json::parse(R"([["P.Name", ">", 18]])");
  EXPECT_THROW(fill(bad, offset_records(1)), UnorderedComparisonError);
}

TEST_F(ExportFill, VariableCells) {
  ov::test::LogCapture log;
  Json row = {{"source_type", "Variable"}, {"source", "Extraction {extract_date_time_french:%d/%m/%Y %H:%M}"},
              {"target_name", "Stamp"}};
  EXPECT_TRUE(fill(row, {}));
  EXPECT_EQ(text("Cover", 2, 2), "Extraction 01/02/2025 00:30");

  row["source"] = "{report_date}";
  EXPECT_FALSE(fill(row, {}));
  EXPECT_EQ(last.not_filled, "unknown variable in template: 'report_date'");
  EXPECT_EQ(text("Cover", 2, 2), "stamp here");
  row["source"] = "{extract_date_time_utc}";
  row["target_name"] = "T_Incl";
  EXPECT_FALSE(fill(row, {}));
  EXPECT_EQ(last.not_filled, "no defined name of that name");
  EXPECT_THAT(log.lines(), ElementsAre("WARNING - Unknown variable in template: 'report_date'",
                                       "WARNING - Named range 'T_Incl' not found in W1 (out.xlsx)"));
  row["target_name"] = "Stamp";
  row["source"] = "Lone { brace";
  EXPECT_THROW(fill(row, {}), TemplateFormatError);
}

}  // namespace
}  // namespace ov::excel_export
