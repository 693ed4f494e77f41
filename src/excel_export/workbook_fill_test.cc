#include "excel_export/workbook_fill.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "excel_export/fake_engine.h"
#include "excel_export/test_support.h"

namespace ov::excel_export {
namespace {

using ::testing::ElementsAre;
using testing::FakeApp;
using testing::FakeBook;
using testing::FakeSheet;

// Records whose fields sit at offsets 0, 1, 2, 5, 6 and 9 of a target B:K.
std::vector<Json> records(int n) {
  std::vector<Json> out;
  for (int i = 1; i <= n; ++i)
    out.push_back({{"P", {{"Id", i}, {"Name", "n" + std::to_string(i)}, {"Flag", i % 2 == 0}, {"D", 0.5 * i},
                          {"E", "=not a formula"}, {"F", "f"}}}});
  return out;
}

std::vector<Json> mapping_config() {
  std::vector<Json> config;
  int position[] = {1, 2, 3, 6, 7, 10};
  const char* fields[] = {"Id", "Name", "Flag", "D", "E", "F"};
  for (int i = 0; i < 6; ++i) config.push_back({{"field_name", fields[i]}, {"field_group", "P"}, {"Cols", position[i]}});
  return config;
}

class ExportFill : public ::testing::Test {
 protected:
  void SetUp() override {
    book = &static_cast<FakeBook&>(app.open_workbook("tpl.xlsx", {}));
    app.world.calls.clear();
    book->add_sheet("Cover");
    data = &book->add_sheet("Data");
    // Template row 4: a formula in E (offset 3) that must be repeated.
    data->cells[{4, 5}] = std::string("=B4*2");
    data->cells[{30, 3}] = std::string("note below");
    data->cells[{10, 12}] = std::string("right of target");
  }

  bool fill(const Json& sheet_def, const std::vector<Json>& incl) {
    return process_sheet(*book, sheet_def, incl, {}, mapping_config(), {}, vars, "W1 (out.xlsx)");
  }
  static Json table_row(const char* target) {
    return {{"source_type", "Inclusions"}, {"source", "Cols"}, {"target_name", target}};
  }
  std::string text_at(int r, int c) {
    auto* v = data->at(r, c);
    return v && std::holds_alternative<std::string>(*v) ? std::get<std::string>(*v) : "";
  }

  FakeApp app;
  FakeBook* book = nullptr;
  FakeSheet* data = nullptr;
  TemplateVariables vars = template_variables_at(Microseconds(std::chrono::seconds(1738366200)));  // 2025-01-31 23:30Z
};

TEST_F(ExportFill, TwentyRecordsIntoATableWithHeader) {
  auto& table = data->add_table("T_Incl", 3, 2, 4, 11);
  ASSERT_TRUE(fill(table_row("T_Incl"), records(20)));
  EXPECT_EQ(table.r1, 3);
  EXPECT_EQ(table.r2, 23);
  EXPECT_EQ(table.c2, 11);
  EXPECT_EQ(app.world.count("copy:B4:K4"), 1);
  EXPECT_EQ(app.world.count("paste:B4:K23"), 1);
  std::vector<std::string> writes;
  for (const auto& c : app.world.calls)
    if (c.rfind("set_values:", 0) == 0) writes.push_back(c);
  EXPECT_THAT(writes, ElementsAre("set_values:B4", "set_values:G4", "set_values:K4"));
  // Unmapped E keeps the template formula on every row; mapped cells hold the data.
  EXPECT_EQ(text_at(23, 5), "=B4*2");
  EXPECT_EQ(std::get<std::int64_t>(*data->at(23, 2)), 20);
  EXPECT_EQ(std::get<bool>(*data->at(5, 4)), true);
  EXPECT_EQ(std::get<double>(*data->at(4, 7)), 0.5);
  EXPECT_EQ(text_at(4, 8), "=not a formula");  // data stays text
  EXPECT_EQ(text_at(10, 12), "right of target");
  // Deselection: through another sheet and back to A1 of the target's sheet.
  EXPECT_EQ(data->selection, "$A$1");
  EXPECT_THAT(app.world.settles, ElementsAre(0.1));
  EXPECT_EQ(book->active, data);
}

TEST_F(ExportFill, NamedRangeAndHeaderlessTableAreStretched) {
  book->add_name("Block", "=Data!$B$4:$K$4");
  ASSERT_TRUE(fill(table_row("Block"), records(20)));
  EXPECT_EQ(book->find_name("Block")->refers_to(), "=Data!$B$4:$K$23");

  auto& bare = data->add_table("T_Bare", 40, 2, 40, 11, false);
  ASSERT_TRUE(fill(table_row("T_Bare"), records(20)));
  EXPECT_EQ(bare.r1, 40);
  EXPECT_EQ(bare.r2, 59);
}

TEST_F(ExportFill, OneRecordGoesIntoTheTemplateRowAndNoneLeavesItAlone) {
  auto& table = data->add_table("T_Incl", 3, 2, 4, 11);
  ASSERT_TRUE(fill(table_row("T_Incl"), records(1)));
  EXPECT_EQ(app.world.count("resize:T_Incl"), 0);
  EXPECT_EQ(app.world.count("copy:B4:K4"), 0);
  EXPECT_EQ(std::get<std::int64_t>(*data->at(4, 2)), 1);

  app.world.calls.clear();
  Json only_even = table_row("T_Incl");
  only_even["filter_condition"] = Json::parse(R"([["P.Id", ">", 100]])");
  data->cells.erase({4, 2});
  ASSERT_TRUE(fill(only_even, records(3)));
  EXPECT_EQ(table.r2, 4);
  EXPECT_EQ(data->at(4, 2), nullptr);
  EXPECT_EQ(text_at(4, 5), "=B4*2");
  for (const auto& c : app.world.calls) EXPECT_EQ(c.find("set_values"), std::string::npos) << c;
}

TEST_F(ExportFill, MissingFieldIsEmptyUnlessANullRuleReplacesIt) {
  data->add_table("T_Incl", 3, 2, 4, 11);
  std::vector<Json> incl = records(2);
  incl[1]["P"].erase("Name");
  ASSERT_TRUE(fill(table_row("T_Incl"), incl));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(*data->at(5, 3)));

  Json with_rule = table_row("T_Incl");
  with_rule["value_replacement"] = Json::parse(R"([[null, "?"], [true, "Oui"], [false, "Non"]])");
  ASSERT_TRUE(fill(with_rule, incl));
  EXPECT_EQ(text_at(5, 3), "?");
  EXPECT_EQ(text_at(4, 4), "Non");
  EXPECT_EQ(text_at(5, 4), "Oui");
}

TEST_F(ExportFill, TargetsThatCannotBeFilled) {
  testing::LogCapture log;
  EXPECT_FALSE(fill(table_row("Nowhere"), records(2)));
  EXPECT_THAT(log.lines(), ElementsAre("WARNING - Named range or table 'Nowhere' not found in workbook",
                                       "WARNING - Target 'Nowhere' not found (neither table nor named range)"));
  // Unknown source type, missing mapping column: skipped.
  EXPECT_FALSE(fill({{"source_type", "Other"}, {"source", "Cols"}, {"target_name", "T"}}, records(1)));
  EXPECT_FALSE(fill({{"source_type", "Inclusions"}, {"source", "Nope"}, {"target_name", "T"}}, records(1)));
  // An unordered filter fails the workbook: it is not caught here.
  Json bad = table_row("Nowhere");
  bad["filter_condition"] = Json::parse(R"([["P.Name", ">", 18]])");
  EXPECT_THROW(fill(bad, records(1)), UnorderedComparisonError);
}

TEST_F(ExportFill, FailuresInsideTheFillAreLoggedAndTheRowStillCounts) {
  testing::LogCapture log;
  data->add_table("T_Incl", 3, 2, 4, 11);
  app.world.failures["paste:B4:K6"] = 1;
  app.world.failures["set_values:G4"] = 1;
  EXPECT_TRUE(fill(table_row("T_Incl"), records(3)));
  EXPECT_TRUE(log.has("WARNING - Template duplication failed for T_Incl in W1 (out.xlsx): paste:B4:K6 refused"));
  EXPECT_TRUE(log.has("ERROR - Error filling table data for T_Incl: set_values:G4 refused"));
  EXPECT_TRUE(log.has("ERROR - Traceback: COMError: set_values:G4 refused"));
  EXPECT_EQ(std::get<std::int64_t>(*data->at(6, 2)), 3);  // the first block stayed
}

TEST_F(ExportFill, VariableCells) {
  testing::LogCapture log;
  book->add_name("Stamp", "=Cover!$B$2");
  data->add_table("T_Incl", 3, 2, 4, 11);
  auto& cover = book->fake_sheet("Cover");
  Json row = {{"source_type", "Variable"}, {"source", "Extraction {extract_date_time_french:%d/%m/%Y %H:%M}"},
              {"target_name", "Stamp"}};
  EXPECT_TRUE(fill(row, {}));
  EXPECT_EQ(std::get<std::string>(*cover.at(2, 2)), "Extraction 01/02/2025 00:30");

  row["source"] = "{report_date}";
  EXPECT_FALSE(fill(row, {}));
  row["source"] = "{extract_date_time_utc}";
  row["target_name"] = "T_Incl";
  EXPECT_FALSE(fill(row, {}));
  EXPECT_THAT(log.lines(), ElementsAre("WARNING - Unknown variable in template: 'report_date'",
                                       "WARNING - Named range 'T_Incl' not found in W1 (out.xlsx)"));
  row["target_name"] = "Stamp";
  row["source"] = "Lone { brace";
  EXPECT_THROW(fill(row, {}), TemplateFormatError);
}

}  // namespace
}  // namespace ov::excel_export
