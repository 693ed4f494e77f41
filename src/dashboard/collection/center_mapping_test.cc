/*
 * Checks how organizations get their centre names, from a workbook on disk to the JSON array that
 * receives them. Most tests write a small workbook into a scratch directory, load it, and compare
 * the resulting map and the console lines exactly, so wording and style are part of what is fixed
 * here. Some go on to apply the map to organizations parsed from JSON text. The fixture's file and
 * console are shared within a test, so a later load overwrites the workbook while console lines
 * add up.
 */
#include "dashboard/collection/center_mapping.h"

#include <fstream>

#include <gtest/gtest.h>

#include "platform/console/recording_console.h"
#include "platform/testing/scratch_dir.h"
#include "platform/testing/xlsx_builder.h"

namespace ov {
namespace {

using test::Rows;

struct CenterMappingTest : ::testing::Test {
  CenterMapping load_rows(const Rows& rows, const std::string& sheet = "Org_Center_Mapping") {
    // The extra sheet comes first, so a loader that took the first sheet instead of looking it up
    // by name would fail.
    test::XlsxBuilder(file).rows("Other", {{"x"}}).rows(sheet, rows).close();
    return load_organization_center_mapping(console, file);
  }

  // Must stay declared before the path below: members are initialised in declaration order, and
  // the path is made from this directory.
  test::ScratchDir dir;
  std::filesystem::path file = dir.file("ov_org_center_mapping.xlsx");
  console::RecordingConsole console;
};

TEST_F(CenterMappingTest, MatchesUpToCaseAndBlanksIncludingAccentedCapitals) {
  // The header puts the two columns in reverse order after an unrelated one, so they have to be
  // found by title, not position.
  auto mapping = load_rows({
      {std::string("Comment"), std::string("Center_Name"), std::string("Organization_Name")},
      {std::string("first"), std::string("  Centre de Lyon  "), std::string("  HÔPITAL ÉDOUARD-HERRIOT ")},
      {nullptr, std::string("Centre B"), std::string("Clinique B")},
      {nullptr, std::string(""), std::string("Clinique sans centre")},
      {},  // empty row: skipped
      {nullptr, std::string("Centre F"), std::string("=CONCAT(\"Clinique\",\" F\")")},
  });
  // Five rows follow the header; the one with an empty centre and the blank one drop out, leaving
  // three.
  EXPECT_EQ(mapping.size(), 3u);
  EXPECT_EQ(mapping.at("hôpital édouard-herriot"), "Centre de Lyon");
  // Read as stored: the formula's text is the name.
  EXPECT_EQ(mapping.at("=concat(\"clinique\",\" f\")"), "Centre F");
  EXPECT_TRUE(console.lines().empty());

  Json organizations = Json::parse(R"([
      {"id": "o1", "name": "Hôpital Édouard-Herriot", "Center_Name": "old", "x": 1},
      {"id": "o2", "name": "clinique b"},
      {"id": "o3", "name": "Clinique sans centre"},
      {"id": "o4", "name": "Autre"}])");
  apply_center_mapping(console, organizations, mapping);
  EXPECT_EQ(organizations[0]["Center_Name"], "Centre de Lyon");
  EXPECT_EQ(organizations[0].begin().key(), "id");
  EXPECT_EQ(std::next(organizations[0].begin(), 2).key(), "Center_Name");  // kept its place
  EXPECT_EQ(organizations[1]["Center_Name"], "Centre B");
  EXPECT_EQ(organizations[2]["Center_Name"], "Clinique sans centre");  // row without centre ignored
  EXPECT_EQ(organizations[3]["Center_Name"], "Autre");
  // The unmapped names come out sorted, not in array order: "Autre" is o4 but precedes o3.
  EXPECT_EQ(console.texts(), (std::vector<std::string>{"⚠ 2 organization(s) not mapped:", "  - Autre",
                                                       "  - Clinique sans centre"}));
  EXPECT_EQ(console.lines()[1].style, console::Style::Warning);
}

// Of six data rows three survive: 0 and false count as no centre and 0.0 as no name, while 7 and
// true are turned into text. The last row shows that no-break and ideographic spaces are trimmed
// too.
TEST_F(CenterMappingTest, ZeroFalseAndEmptyCellsNameNothing) {
  auto mapping = load_rows({{std::string("Organization_Name"), std::string("Center_Name")},
                            {std::string("Org A"), 0},
                            {std::string("Org B"), false},
                            {0.0, std::string("Centre C")},
                            {std::string("Org D"), 7},
                            {true, std::string("Centre E")},
                            {std::string("\u00a0Org F\u3000"), std::string("\u00a0Centre F ")}});
  EXPECT_EQ(mapping, (CenterMapping{{"org d", "7"}, {"true", "Centre E"}, {"org f", "Centre F"}}));
}

TEST_F(CenterMappingTest, EverythingMappedIsReportedInGreen) {
  auto mapping = load_rows({{std::string("Organization_Name"), std::string("Center_Name")},
                            {std::string("A"), std::string("CA")},
                            {std::string("b"), std::string("CB")}});
  Json organizations = Json::parse(R"([{"id": "1", "name": "a"}, {"id": "2", "name": "B"}])");
  apply_center_mapping(console, organizations, mapping);
  ASSERT_EQ(console.lines().size(), 1u);
  EXPECT_EQ(console.lines()[0].text, "✓ All 2 organizations mapped successfully.");
  EXPECT_EQ(console.lines()[0].style, console::Style::Success);
}

TEST_F(CenterMappingTest, EmptyMappingLeavesOrganizationsAloneAndSilent) {
  Json organizations = Json::parse(R"([{"id": "1", "name": "a"}])");
  apply_center_mapping(console, organizations, {});
  EXPECT_FALSE(organizations[0].contains("Center_Name"));
  EXPECT_TRUE(console.lines().empty());
}

// Centres are compared up to case and blanks as well, so "CENTRE nord " repeats "Centre Nord". The
// message quotes the second cell as typed, blanks included.
TEST_F(CenterMappingTest, ADuplicateCancelsTheWholeMapping) {
  struct Case {
    Rows rows;
    std::string message;
  };
  const std::vector<Json> header = {std::string("Organization_Name"), std::string("Center_Name")};
  const Case cases[] = {
      {{header, {std::string("Org A"), std::string("Centre Nord")}, {std::string("Org B"), std::string("CENTRE nord ")}},
       "⚠ Duplicate found in Center_Name: 'CENTRE nord '. Skipping center mapping."},
      {{header, {std::string("Org A"), std::string("C1")}, {std::string(" org a"), std::string("C2")}},
       "⚠ Duplicate found in Organization_Name: ' org a'. Skipping center mapping."},
  };
  for (const auto& c : cases) {
    // A new console for each case keeps the count of one line exact.
    console::RecordingConsole fresh;
    test::XlsxBuilder(file).rows("Org_Center_Mapping", c.rows).close();
    EXPECT_TRUE(load_organization_center_mapping(fresh, file).empty());
    ASSERT_EQ(fresh.lines().size(), 1u);
    EXPECT_EQ(fresh.lines()[0].text, c.message);
    EXPECT_EQ(fresh.lines()[0].style, console::Style::Warning);
  }
}

TEST_F(CenterMappingTest, UnusableWorkbooksAreSkippedWithTheirReason) {
  // Has to run before any load_rows call, since that creates the file.
  EXPECT_TRUE(load_organization_center_mapping(console, file).empty());
  EXPECT_EQ(console.texts().back(), "⚠ Mapping file not found at: " + file.string() + ". Skipping center mapping.");

  EXPECT_TRUE(load_rows({{std::string("Organization_Name"), std::string("Center_Name")}}, "Mapping").empty());
  EXPECT_EQ(console.texts().back(), "⚠ Sheet 'Org_Center_Mapping' not found in mapping file. Skipping center mapping.");

  EXPECT_TRUE(load_rows({}).empty());  // no header row at all
  EXPECT_EQ(console.texts().back(),
            "⚠ Required columns 'Organization_Name' or 'Center_Name' not found in mapping file. Skipping center mapping.");

  EXPECT_TRUE(load_rows({{std::string("Organization_Name"), std::string("Centre")}}).empty());
  EXPECT_EQ(console.texts().back(),
            "⚠ Required columns 'Organization_Name' or 'Center_Name' not found in mapping file. Skipping center mapping.");

  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // load.
  std::ofstream(file) << "not a workbook";
  EXPECT_TRUE(load_organization_center_mapping(console, file).empty());
  EXPECT_TRUE(console.texts().back().starts_with("⚠ Error loading mapping file: ")) << console.texts().back();
  EXPECT_TRUE(console.texts().back().ends_with(". Skipping center mapping."));
}

TEST(OrganizationNames, NormalisedByTrimmingAndUnicodeLowerCase) {
  EXPECT_EQ(normalize_organization_name("  CHU ÉTIENNE\u00a0"), "chu étienne");
  // The last sigma becomes ς, not σ: lower-casing depends on the position in the word, which a
  // character-by-character mapping would miss.
  EXPECT_EQ(normalize_organization_name("ÄÖÜ ΣΑΣ"), "äöü σας");
  EXPECT_EQ(normalize_organization_name(""), "");
}

}  // namespace
}  // namespace ov
