#include "platform/engine/pivot_parts.h"

#include <gtest/gtest.h>

#include "platform/engine/engine.h"
#include "platform/engine/excel_rules_check.h"
#include "platform/testing/scratch_dir.h"
#include "platform/xlsx/zip_package.h"

namespace ov::engine {
namespace {

const std::string kPivotTemplate = std::string(OV_SOURCE_DIR) + "/src/platform/engine/testdata/t2_pivot.xlsx";

bool refreshes_on_load(const std::string& definition) {
  return definition.find("refreshOnLoad=\"1\"") != std::string::npos;
}

TEST(PivotTables, RangeSourcesGrowWithTheFilledTableAndEveryFilledCacheRefreshesOnLoad) {
  ov::test::ScratchDir folder;
  const std::string output = folder.file("out.xlsx");
  auto document = open_document(kPivotTemplate);
  document->follow_grown_rows("Inclusions", xlsx::CellRange{5, 1, 5, 10}, 24);
  document->resize_table("Inclusions", "tbl_Incl", xlsx::CellRange{4, 1, 24, 10});
  RowValues values;
  values.columns = {1};
  values.row_values = [](std::size_t row, std::vector<CellValue>& out) { out[0] = "centre " + std::to_string(row % 3); };
  document->fill("Inclusions", xlsx::CellRange{5, 1, 24, 10}, std::move(values));
  document->save(output);
  EXPECT_EQ(test::ExcelRulesCheck::violations(output), std::vector<std::string>{});

  auto package = xlsx::ZipPackage::open(output);
  const std::string by_name = package.read("xl/pivotCache/pivotCacheDefinition1.xml");
  const std::string by_range = package.read("xl/pivotCache/pivotCacheDefinition2.xml");
  EXPECT_NE(by_range.find("<worksheetSource ref=\"A4:J24\" sheet=\"Inclusions\"/>"), std::string::npos) << by_range;
  EXPECT_TRUE(refreshes_on_load(by_name));
  EXPECT_TRUE(refreshes_on_load(by_range));
}

TEST(PivotTables, APivotTableGoesDownWithTheRowsItStandsOnAndCachesOfUntouchedCellsStayAsTheyAre) {
  ov::test::ScratchDir folder;
  const std::string output = folder.file("out.xlsx");
  auto document = open_document(kPivotTemplate);
  ASSERT_TRUE(document->insert_rows("TCD", 2, 3));
  EXPECT_EQ(document->content_in("TCD", xlsx::CellRange{7, 2, 7, 2}), "the pivot table 'TCD_Centre_Statut'");
  try {
    document->insert_rows("TCD", 7, 1);
    ADD_FAILURE() << "a pivot table cannot be cut in two";
  } catch (const EngineError& e) {
    EXPECT_EQ(std::string(e.what()),
              "The rows of sheet 'TCD' from row 7 cannot move down: the pivot table 'TCD_Centre_Statut' at A6:C9 "
              "reaches across row 7");
  }
  document->save(output);
  EXPECT_EQ(test::ExcelRulesCheck::violations(output), std::vector<std::string>{});
  auto package = xlsx::ZipPackage::open(output);
  EXPECT_NE(package.read("xl/pivotTables/pivotTable1.xml").find("<location ref=\"A6:C9\""), std::string::npos);
  EXPECT_FALSE(refreshes_on_load(package.read("xl/pivotCache/pivotCacheDefinition2.xml")));
}

}  // namespace
}  // namespace ov::engine
