#include "excel_export/export_config.h"

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "constants/constants.h"
#include "platform/console/recording_console.h"
#include "platform/testing/log_capture.h"
#include "platform/testing/scratch_dir.h"
#include "platform/testing/xlsx_builder.h"

namespace ov::excel_export {
namespace {

using ::testing::ElementsAre;
using ov::test::XlsxBuilder;

const Json blank;

class ExportConfigLoad : public ::testing::Test {
 protected:
  ov::test::ScratchDir dir;
  std::string config_path() const { return dir.file(DASHBOARD_CONFIG_FILE_NAME); }
};

TEST_F(ExportConfigLoad, RowChecksOfBothSheets) {
  {
    XlsxBuilder b(config_path());
    b.row("Excel_Workbooks", 0, {"workbook_id", "workbook_template_name", "output_file_name_template",
                                 "if_output_exists", "comment"});
    b.row("Excel_Workbooks", 1, {1, "t.xlsx", "Out_{extract_date_time_utc:%Y}.xlsx", "Increment", "kept"});
    b.row("Excel_Workbooks", 2, {blank, "t.xlsx", "o.xlsx", "Overwrite"});
    b.row("Excel_Workbooks", 3, {2, "t.xlsx", "o.xlsx", blank});
    // row 5 left empty: skipped, the numbering goes on
    b.row("Excel_Workbooks", 5, {3, "t.xlsx", "o.xlsx", "overwrite"});
    b.row("Excel_Workbooks", 6, {4, 0, "o.xlsx", "Backup"});
    b.row("Excel_Workbooks", 7, {"W5", "t.xlsx", "o.xlsx", "Backup"});

    b.row("Excel_Sheets", 0, {"workbook_id", "source_type", "source", "target_name", "filter_condition",
                              "sort_keys", "value_replacement"});
    b.row("Excel_Sheets", 1, {1, "Inclusions", "Col_A", "T1", R"([["A.b", "==", 1]])", blank, 5});
    b.row("Excel_Sheets", 2, {blank, "Bogus", blank, blank});
    b.row("Excel_Sheets", 3, {1, blank, "x", "T"});
    b.row("Excel_Sheets", 4, {1, "inclusions", "x", "T"});
    b.row("Excel_Sheets", 5, {1, "Variable", blank, "T"});
    b.row("Excel_Sheets", 6, {1, "Variable", "=A1&\"x\"", false});
    b.row("Excel_Sheets", 7, {1, "Organizations", "Col_O", "T2", "[]", "[broken", "{also broken"});
    b.row("Excel_Sheets", 8, {1, "Variable", "=TODAY()", "Name1", 0, " "});
    b.row("Excel_Sheets", 9, {99, "Variable", "{extract_date_time_utc}", "Name2"});
  }
  auto loaded = load_excel_export_config_from(dir.path().string());
  EXPECT_EQ(loaded.verdict, ConfigVerdict::Critical);
  EXPECT_THAT(loaded.error_messages,
              ElementsAre("Row 3: 'workbook_id' is mandatory",
                          "Row 4: 'if_output_exists' must be one of ['Overwrite', 'Increment', 'Backup']",
                          "Row 6: 'if_output_exists' must be one of ['Overwrite', 'Increment', 'Backup']",
                          "Row 7: 'workbook_template_name' is mandatory",
                          "Row 4: 'source_type' is mandatory",
                          "Row 5: 'source_type' must be one of ['Inclusions', 'Organizations', 'Variable']",
                          "Row 6: 'source' is mandatory", "Row 7: 'target_name' is mandatory",
                          "Row 8, field 'sort_keys': Invalid JSON format",
                          "Row 9, field 'sort_keys': Invalid JSON format"));
  ASSERT_TRUE(loaded.workbooks);
  ASSERT_EQ(loaded.workbooks->size(), 2u);
  const WorkbookSpec& first_workbook = (*loaded.workbooks)[0];
  EXPECT_EQ(first_workbook.id, 1);
  EXPECT_EQ(first_workbook.template_name, "t.xlsx");
  EXPECT_EQ(first_workbook.output_name_template, "Out_{extract_date_time_utc:%Y}.xlsx");
  EXPECT_EQ(first_workbook.if_output_exists, OutputAction::Increment);
  EXPECT_EQ((*loaded.workbooks)[1].id, "W5");
  EXPECT_EQ((*loaded.workbooks)[1].if_output_exists, OutputAction::Backup);
  ASSERT_TRUE(loaded.sheets);
  ASSERT_EQ(loaded.sheets->size(), 2u);
  const SheetSpec& first = (*loaded.sheets)[0];
  EXPECT_EQ(first.source_kind, SourceKind::Inclusions);
  EXPECT_EQ(first.source, "Col_A");
  EXPECT_EQ(first.target_name, "T1");
  ASSERT_EQ(first.filter.conditions.size(), 1u);
  EXPECT_EQ(first.filter.conditions[0].path, (ValuePath{"A", "b"}));
  EXPECT_EQ(first.filter.conditions[0].op, CompareOp::Equal);
  EXPECT_EQ(first.filter.conditions[0].expected, 1);
  EXPECT_TRUE(first.sort_keys.keys.empty() && first.sort_keys.malformed.empty());
  // A number stays undecoded: a replacement list that is none.
  EXPECT_EQ(first.replacements.malformed, "Invalid value_replacement: 5");
  EXPECT_EQ((*loaded.sheets)[1].workbook_id, 99);
  EXPECT_EQ((*loaded.sheets)[1].source_kind, SourceKind::Variable);
}

TEST_F(ExportConfigLoad, FormulasAreReadAsWritten) {
  {
    XlsxBuilder b(config_path());
    b.row("Excel_Workbooks", 0, {"workbook_id", "workbook_template_name", "output_file_name_template"});
    b.row("Excel_Workbooks", 1, {1, "t.xlsx", "o.xlsx"});
    b.row("Excel_Sheets", 0, {"workbook_id", "source_type", "source", "target_name"});
    b.row("Excel_Sheets", 1, {1, "Variable", "=\"a\"&\"b\"", "Name1"});
  }
  auto loaded = load_excel_export_config_from(dir.path().string());
  EXPECT_EQ(loaded.verdict, ConfigVerdict::Usable);
  ASSERT_TRUE(loaded.sheets && loaded.sheets->size() == 1);
  EXPECT_EQ((*loaded.sheets)[0].source, "=\"a\"&\"b\"");
  // Without the column every workbook is "Overwrite".
  ASSERT_TRUE(loaded.workbooks && loaded.workbooks->size() == 1);
  EXPECT_EQ((*loaded.workbooks)[0].if_output_exists, OutputAction::Overwrite);
}

TEST_F(ExportConfigLoad, MissingFileAndSheets) {
  ov::test::LogCapture log;
  console::RecordingConsole console;
  auto missing = load_excel_export_config_from(dir.path().string(), &console);
  std::string expected = "Error: Configuration file not found at: " + config_path();
  EXPECT_EQ(missing.verdict, ConfigVerdict::Critical);
  EXPECT_FALSE(missing.workbooks);
  EXPECT_THAT(missing.error_messages, ElementsAre(expected));
  EXPECT_TRUE(log.has("CRITICAL - " + expected));
  ASSERT_EQ(console.lines().size(), 1u);
  EXPECT_EQ(console.lines()[0].text, expected);
  EXPECT_EQ(console.lines()[0].style, console::Style::Critical);

  { XlsxBuilder b(config_path()); b.row("Other", 0, {"x"}); }
  auto no_workbooks = load_excel_export_config_from(dir.path().string());
  EXPECT_THAT(no_workbooks.error_messages,
              ElementsAre("Error: Sheet 'Excel_Workbooks' not found in configuration file."));

  {
    XlsxBuilder b(config_path());
    b.row("Excel_Workbooks", 0, {"workbook_id", "workbook_template_name", "output_file_name_template"});
    b.row("Excel_Workbooks", 1, {1, "t.xlsx", "o.xlsx"});
  }
  auto no_sheets = load_excel_export_config_from(dir.path().string());
  EXPECT_THAT(no_sheets.error_messages, ElementsAre("Error: Sheet 'Excel_Sheets' not found in configuration file."));
  ASSERT_TRUE(no_sheets.workbooks);
  EXPECT_EQ(no_sheets.workbooks->size(), 1u);
  EXPECT_FALSE(no_sheets.sheets);

  // A file that is not a workbook is reported, not thrown.
  { std::ofstream(config_path()) << "not a zip"; }
  auto broken = load_excel_export_config_from(dir.path().string(), &console);
  EXPECT_EQ(broken.verdict, ConfigVerdict::Critical);
  ASSERT_EQ(broken.error_messages.size(), 1u);
  EXPECT_THAT(broken.error_messages[0], ::testing::StartsWith("Error: Could not read configuration file"));
  EXPECT_EQ(console.lines().size(), 2u);
}

// --- Validation against the templates -------------------------------------------

class ExportConfigValidate : public ::testing::Test {
 protected:
  void SetUp() override {
    XlsxBuilder b(dir.file("tpl.xlsx"));
    // Inclusions table B3:K4 (header row 3, one template row).
    b.table("Data", "T_Incl", 2, 1, 3, 10);
    // Two data rows: not a single template row.
    b.table("Data", "T_Two", 6, 1, 8, 3);
    // A table whose data area is one cell.
    b.table("Other", "T_One", 0, 0, 1, 0);
    b.cell("Other", 5, 5, "x");
    b.define_name("Stamp", "=Other!$F$6");
    b.define_name("Wide", "=Other!$A$10:$B$10");
    b.define_name("Rate", "=0.96");
    b.define_name("Block", "='Data'!$B$20:$E$21");
  }

  ExportConfig config(std::vector<Json> sheets, Json workbook_id = 1) {
    return export_config_of({{{"workbook_id", workbook_id}, {"workbook_template_name", "tpl.xlsx"},
                              {"output_file_name_template", "o.xlsx"}}},
                            sheets);
  }
  static Json sheet(const char* type, const char* target, const char* source = "Tab") {
    return {{"workbook_id", 1}, {"source_type", type}, {"source", source}, {"target_name", target}};
  }
  ValidationOutcome validate(const ExportConfig& c) { return validate_excel_config_in(dir.path().string(), c, incl, orgs); }

  ov::test::ScratchDir dir;
  std::vector<Json> incl = {{{"field_name", "A"}, {"field_group", "G"}, {"Tab", 10}}};
  std::vector<Json> orgs = {{{"field_name", "name"}, {"Tab", 11}}};
};

TEST_F(ExportConfigValidate, ShapesOfTargets) {
  auto outcome = validate(config({
      sheet("Inclusions", "T_Incl"),
      sheet("Inclusions", "T_Two"),
      sheet("Variable", "Stamp"),
      sheet("Variable", "T_One"),
      sheet("Variable", "Wide"),
      sheet("Variable", "Rate"),
      sheet("Variable", "Nowhere"),
      sheet("Organizations", "T_Incl"),
      sheet("Organizations", "Block"),
      sheet("Inclusions", "T_Incl", "Missing_Column"),
  }));
  EXPECT_EQ(outcome.verdict, ConfigVerdict::Critical);
  EXPECT_THAT(
      outcome.messages,
      ElementsAre(
          "Target 'T_Two' (template: tpl.xlsx, source_type: Inclusions) must have height=1 (found height=2). "
          "Template row must be a single row.",
          "Target 'T_Two' (template: tpl.xlsx) width=3 is insufficient. Maximum column index from mapping is 9 "
          "(0-based). Width must be > 9.",
          "Target 'Wide' (template: tpl.xlsx) for Variable source must reference a single cell (found 1x2)",
          "Named range 'Nowhere' (template: tpl.xlsx, workbook_id: 1) not found in template",
          "Target 'T_Incl' (template: tpl.xlsx) width=10 is insufficient. Maximum column index from mapping is 10 "
          "(0-based). Width must be > 10.",
          "Target 'Block' (template: tpl.xlsx, source_type: Organizations) must have height=1 (found height=2). "
          "Template row must be a single row.",
          "Target 'Block' (template: tpl.xlsx) width=4 is insufficient. Maximum column index from mapping is 10 "
          "(0-based). Width must be > 10."));
}

TEST_F(ExportConfigValidate, TemplatesMissingOrBrokenAndNothingToValidate) {
  EXPECT_EQ(validate(config({})).verdict, ConfigVerdict::Usable);
  EXPECT_TRUE(validate(export_config_of({}, {sheet("Variable", "Nowhere")}))
                  .messages.empty());
  // Sheet rows of another workbook (the text 1 is not the number 1) are not looked at.
  EXPECT_TRUE(validate(config({sheet("Variable", "Nowhere")}, "1")).messages.empty());
  EXPECT_FALSE(validate(config({sheet("Variable", "Nowhere")}, 1.0)).messages.empty());

  ExportConfig missing = export_config_of({{{"workbook_id", 7}, {"workbook_template_name", "absent.xlsx"}}},
                                          {sheet("Variable", "Stamp")});
  EXPECT_THAT(validate(missing).messages, ElementsAre("Template 'absent.xlsx' (workbook_id: 7) not found in config/"));

  { std::ofstream(dir.file("bad.xlsx")) << "text"; }
  ExportConfig broken = export_config_of({{{"workbook_id", 8}, {"workbook_template_name", "bad.xlsx"}}},
                                         {sheet("Variable", "Stamp")});
  auto outcome = validate(broken);
  ASSERT_EQ(outcome.messages.size(), 1u);
  EXPECT_THAT(outcome.messages[0],
              ::testing::StartsWith("Template 'bad.xlsx' (workbook_id: 8) is not a valid Excel file: "));
}

TEST_F(ExportConfigValidate, DimensionsOfNamesAndTables) {
  auto workbook = xlsx::Workbook::open(dir.file("tpl.xlsx"));
  auto incl_table = get_named_range_dimensions(workbook, "T_Incl");
  ASSERT_TRUE(incl_table);
  EXPECT_EQ(incl_table->sheet, "Data");
  EXPECT_EQ(incl_table->cells, (xlsx::CellRange{4, 2, 4, 11}));
  auto block = get_named_range_dimensions(workbook, "Block");
  ASSERT_TRUE(block);
  EXPECT_EQ(block->sheet, "Data");
  EXPECT_EQ(block->cells, (xlsx::CellRange{20, 2, 21, 5}));
  EXPECT_FALSE(get_named_range_dimensions(workbook, "Rate"));
  EXPECT_FALSE(get_named_range_dimensions(workbook, "Nowhere"));
}

}  // namespace
}  // namespace ov::excel_export
