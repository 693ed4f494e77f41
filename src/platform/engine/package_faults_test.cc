// What the engine makes of real packages from other producers and of damaged
// templates, and what a saved workbook carries: opened or refused with the
// reason, never saved as a file that Excel must repair or the reader refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "platform/engine/engine.h"
#include "platform/engine/engine_test_templates.h"
#include "platform/engine/excel_rules_check.h"
#include "platform/testing/scratch_dir.h"
#include "platform/xlsx/reader.h"
#include "platform/xlsx/zip_package.h"

namespace ov::engine {
namespace {

using ov::testing::ScratchDir;

std::string testdata(const std::string& name) {
  return std::string(OV_SOURCE_DIR) + "/src/platform/xlsx/testdata/" + name;
}

// A copy of a test workbook with one part's text replaced.
void write_damaged(const std::string& source, const std::string& part, const std::string& from, const std::string& to,
                   const std::string& path) {
  xlsx::ZipPackage package = xlsx::ZipPackage::open(testdata(source));
  std::vector<xlsx::ZipEntry> entries;
  for (const std::string& name : package.entry_names()) {
    std::string bytes = package.read(name);
    if (name == part) {
      std::size_t at = bytes.find(from);
      if (at == std::string::npos) throw std::runtime_error("no '" + from + "' in " + part);
      bytes.replace(at, from.size(), to);
    }
    entries.push_back({name, std::move(bytes)});
  }
  xlsx::write_zip_file(path, entries);
}

std::string open_error(const std::string& path) {
  try {
    open_document(path);
  } catch (const EngineError& error) {
    return std::string(error.type()) + ": " + error.what();
  }
  return "(opened)";
}

TEST(EnginePackages, TemplatesThatWouldGiveABrokenCopyAreRefusedWithTheReason) {
  ScratchDir folder;
  const std::string damaged = folder.file("damaged.xlsx");
  write_damaged("fixture_xlsxwriter.xlsx", "xl/worksheets/sheet1.xml", "<v>9</v>", "<v>99</v>", damaged);
  const std::string no_table = folder.file("no_table.xlsx");
  write_damaged("fixture_xlsxwriter.xlsx", "xl/worksheets/_rels/sheet2.xml.rels", "../tables/table1.xml",
                "../tables/table9.xml", no_table);
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {damaged, "cell A4 of sheet 'Data' refers to the missing shared string 99"},
      {no_table, "the relationship 'rId1' of 'xl/worksheets/sheet2.xml' points to the missing part 'xl/tables/table9.xml'"},
      {testdata("real/duplicate-filename.xlsx"), "it holds the part 'xl/worksheets/sheet1.xml' twice, which is refused"},
      {testdata("real/pass_protected.xlsx"),
       "it is password-protected (encrypted); save it without a password and try again"},
  };
  for (const Case& c : cases) {
    std::string error = open_error(c.path);
    EXPECT_EQ(error.rfind(kInvalidWorkbook, 0), 0u) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

// The relationship namespace declared on <sheet> under another prefix,
// entry names with backslashes and a percent-encoded relationship target
// ("sheet%31.xml" for "sheet1.xml"): all open, fill and save.
TEST(EnginePackages, RealWorkbooksFromOtherProducersOpenFillAndSave) {
  ScratchDir folder;
  const std::string encoded = folder.file("encoded_target.xlsx");
  write_damaged("fixture_xlsxwriter.xlsx", "xl/_rels/workbook.xml.rels", "worksheets/sheet1.xml",
                "worksheets/sheet%31.xml", encoded);
  std::vector<std::string> files = {encoded};
  for (const char* file : {"real/issue221.xlsm", "real/issue_530.xlsx", "real/chart_bar01.xlsx",
                           "real/cond_format12.xlsx", "real/ExcelPivotTableSample.xlsx",
                           "real/StructuredReferences.xlsx"}) {
    files.push_back(testdata(file));
  }
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    auto book = open_document(file);
    ASSERT_FALSE(book->sheet_names().empty());
    const std::string sheet_name = book->sheet_names().front();
    book->write(sheet_name, xlsx::CellRange{1, 1, 1, 1}, std::string("filled"));
    const std::string output = folder.file("out.xlsx");
    book->save(output);
    xlsx::Workbook saved = xlsx::Workbook::open(output);
    EXPECT_EQ(saved.read_sheet(sheet_name, xlsx::ReadMode::Values).at(1, 1).text, "filled");
    xlsx::ZipPackage zip = xlsx::ZipPackage::open(output);
    for (const std::string& name : zip.entry_names()) {
      EXPECT_EQ(name.find('\\'), std::string::npos) << name;
    }
    EXPECT_THAT(testing::ExcelRulesCheck::violations(output), ::testing::IsEmpty());
  }
}

std::vector<std::string> attribute_values(const std::string& xml, const std::string& element, const std::string& name) {
  std::vector<std::string> values;
  const std::string open = "<" + element + " ";
  for (auto at = xml.find(open); at != std::string::npos; at = xml.find(open, at + 1)) {
    auto end = xml.find('>', at);
    auto attribute = xml.find(" " + name + "=\"", at);
    if (attribute == std::string::npos || attribute > end) continue;
    auto start = attribute + name.size() + 3;
    values.push_back(xml.substr(start, xml.find('"', start) - start));
  }
  return values;
}

// Real files whose shapes a fill used to turn into files Excel repairs: a
// multi-row array formula in the copied row, hyperlinks on and below it, a
// table with a totals row, a table that would grow into another.
TEST(EnginePackages, RealTemplatesOfAwkwardShapesFillIntoValidFiles) {
  ScratchDir folder;
  const std::string output = folder.file("out.xlsx");
  auto save = [&](Document& book) {
    book.save(output);
    EXPECT_THAT(testing::ExcelRulesCheck::violations(output), ::testing::IsEmpty());
    return xlsx::ZipPackage::open(output).read("xl/worksheets/sheet1.xml");
  };
  {
    auto book = open_document(testdata("real/array_formula01.xlsx"));
    book->fill("Sheet1", xlsx::CellRange{1, 1, 5, 3}, {});
    EXPECT_THAT(attribute_values(save(*book), "f", "ref"), ::testing::ElementsAre("A1", "A2", "A3", "A4", "A5"));
  }
  {
    auto book = open_document(testdata("real/hyperlink02.xlsx"));
    book->fill("Sheet1", xlsx::CellRange{1, 1, 5, 6}, {});
    EXPECT_THAT(attribute_values(save(*book), "hyperlink", "ref"),
                ::testing::UnorderedElementsAre("B6", "A8", "F12", "A1:A5"));
  }
  {
    auto book = open_document(testdata("real/table08.xlsx"));
    book->resize_table("Sheet1", book->tables("Sheet1").at(0).name, xlsx::CellRange{3, 3, 20, 6});
    save(*book);
    xlsx::Workbook saved = xlsx::Workbook::open(output);
    EXPECT_EQ(saved.tables("Sheet1").at(0).ref, "C3:F20");
    auto cells = saved.read_sheet("Sheet1", xlsx::ReadMode::Stored);
    EXPECT_EQ(cells.at(20, 6).text, "=SUBTOTAL(103,[Column4])");
    EXPECT_EQ(cells.at(14, 6).text, "");
  }
  {
    auto book = open_document(testdata("real/table02.xlsx"));
    try {
      book->resize_table("Sheet1", book->tables("Sheet1").at(0).name, xlsx::CellRange{3, 2, 20, 5});
      ADD_FAILURE() << "a table grew over another";
    } catch (const EngineError& error) {
      EXPECT_EQ(error.type(), kInvalidOperation);
      EXPECT_THAT(error.what(), ::testing::StartsWith("Table 'Table1' cannot cover B3:E20: table 'Table"));
    }
    try {
      book->fill("Sheet1", xlsx::CellRange{9, 7, 11, 10}, {});
      ADD_FAILURE() << "a fill went over a table's header row";
    } catch (const EngineError& error) {
      EXPECT_EQ(std::string(error.what()), "Cannot fill G9:J11: it holds the header row of table 'Table2'");
    }
  }
}

// Every formula cell, on every sheet, edited or not, is saved without the
// template's result: a reader that does not recalculate shows no value
// rather than a stale one, and the opening application recalculates.
TEST(EnginePackages, SavedFormulaCellsCarryNoStaleResult) {
  ScratchDir folder;
  auto book = open_document(testdata("fixture_xlsxwriter.xlsx"));
  book->write("Table", xlsx::CellRange{2, 2, 2, 2}, std::string("edited elsewhere"));
  const std::string output = folder.file("out.xlsx");
  book->save(output);
  xlsx::Workbook saved = xlsx::Workbook::open(output);
  xlsx::SheetData values = saved.read_sheet("Data", xlsx::ReadMode::Values);
  xlsx::SheetData stored = saved.read_sheet("Data", xlsx::ReadMode::Stored);
  for (int row = 2; row <= 4; ++row) {
    EXPECT_TRUE(values.at(row, 6).empty()) << "F" << row << " keeps a stale " << values.at(row, 6).whole;
    EXPECT_EQ(stored.at(row, 6).text, "=B" + std::to_string(row) + "*2");
  }
  EXPECT_TRUE(values.at(3, 7).empty()) << "a text result goes too";
  EXPECT_EQ(values.at(2, 2).whole, 2) << "constants stay";
  xlsx::ZipPackage zip = xlsx::ZipPackage::open(output);
  EXPECT_NE(zip.read("xl/workbook.xml").find("fullCalcOnLoad=\"1\""), std::string::npos);
}

// Text cells hold exactly their text: only what XML cannot hold is escaped,
// and a text that looks like an escape is protected.
TEST(EnginePackages, TextCellsReadBackAsThemselves) {
  const std::string texts[] = {
      "DEL\x7F",       "_x0041_",          "_x005F_",          "a_x0041_b_X0041_", "line\r\nnext\ttab",
      "\x01\x1F",      "\xEF\xBF\xBE\xEF\xBF\xBF", " padded ",   "=1+1",             "\xC2\x85 C1 \xC3\xA9 \xF0\x9F\x98\x80",
  };
  ScratchDir folder;
  const std::string template_path = folder.file("template.xlsx");
  testing::write_fill_template(template_path);
  auto book = open_document(template_path);
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    const int row = static_cast<int>(i) + 1;
    book->write("Notes", xlsx::CellRange{row, 1, row, 1}, texts[i]);
  }
  const std::string output = folder.file("out.xlsx");
  book->save(output);

  xlsx::SheetData notes = xlsx::Workbook::open(output).read_sheet("Notes", xlsx::ReadMode::Values);
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    EXPECT_EQ(notes.at(static_cast<int>(i) + 1, 1).text, texts[i]) << "row " << i + 1;
  }
  std::string xml = xlsx::ZipPackage::open(output).read("xl/worksheets/sheet3.xml");
  EXPECT_NE(xml.find("DEL\x7F"), std::string::npos) << "XML holds DEL as it is";
  EXPECT_EQ(xml.find("_x007F_"), std::string::npos);
  EXPECT_NE(xml.find("_x005F_x0041_"), std::string::npos);
}

}  // namespace
}  // namespace ov::engine
