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

using ov::test::ScratchDir;

// Paths point into the source tree, rooted at the OV_SOURCE_DIR macro, so the tests read these
// workbooks where they lie. Treat them as read-only: changed copies and saved output go to a
// ScratchDir.
std::string testdata(const std::string& name) {
  return std::string(OV_SOURCE_DIR) + "/src/platform/xlsx/testdata/" + name;
}

// A copy of a test workbook with its entries changed by `change`.
void write_changed(const std::string& source, const std::function<void(std::vector<xlsx::ZipEntry>&)>& change,
                   const std::string& path) {
  xlsx::ZipPackage package = xlsx::ZipPackage::open(testdata(source));
  std::vector<xlsx::ZipEntry> entries;
  // Entries are loaded with their bytes and in package order, so `change` may edit, add or drop
  // them freely, and what it leaves alone is written back with the same name and content.
  for (const std::string& name : package.entry_names()) entries.push_back({name, package.read(name)});
  change(entries);
  xlsx::write_zip_file(path, entries);
}

// A copy of a test workbook with one part's text replaced.
void write_damaged(const std::string& source, const std::string& part, const std::string& from, const std::string& to,
                   const std::string& path) {
  write_changed(source, [&](std::vector<xlsx::ZipEntry>& entries) {
    for (xlsx::ZipEntry& entry : entries) {
      if (entry.name != part) continue;
      // Just the first match in the part is replaced, so `from` has to be specific enough that its
      // first occurrence is the intended one.
      std::size_t at = entry.bytes.find(from);
      // Without this throw a fixture that no longer holds the text would be copied undamaged, and
      // the test would examine a sound workbook.
      if (at == std::string::npos) throw std::runtime_error("no '" + from + "' in " + part);
      entry.bytes.replace(at, from.size(), to);
    }
  }, path);
}

// Turns the outcome of opening into text that can be compared. "(opened)" lacks the error prefix
// the caller looks for, so a template that is wrongly accepted fails the test with a readable
// message. An exception of another type is not caught here and fails the test by itself.
std::string open_error(const std::string& path) {
  try {
    open_document(path);
  } catch (const EngineError& error) {
    return error.type_name() + ": " + error.what();
  }
  return "(opened)";
}

TEST(EnginePackages, TemplatesThatWouldGiveABrokenCopyAreRefusedWithTheReason) {
  ScratchDir folder;
  const std::string damaged = folder.file("damaged.xlsx");
  // The number is an index into the shared string table, not a value: 9 becomes 99, which the
  // table does not reach, and the refusal must name the cell, the sheet and the index.
  write_damaged("fixture_xlsxwriter.xlsx", "xl/worksheets/sheet1.xml", "<v>9</v>", "<v>99</v>", damaged);
  const std::string no_table = folder.file("no_table.xlsx");
  // The table part stays in the package under its own name; only the relationship now leads
  // nowhere.
  write_damaged("fixture_xlsxwriter.xlsx", "xl/worksheets/_rels/sheet2.xml.rels", "../tables/table1.xml",
                "../tables/table9.xml", no_table);
  struct Case {
    std::string path;
    std::string message;
  };
  const std::string no_types = folder.file("no_types.xlsx");
  write_changed("fixture_xlsxwriter.xlsx", [](std::vector<xlsx::ZipEntry>& entries) {
    std::erase_if(entries, [](const xlsx::ZipEntry& entry) { return entry.name == "[Content_Types].xml"; });
  }, no_types);
  const std::string bomb = folder.file("bomb.xlsx");
  // Entity b would expand to ten times the ten characters of a, 100 in total. The expected message
  // is about the declaration itself, so the refusal does not depend on how large an expansion
  // gets. The replacement ends with the text it replaced, which keeps the root element intact.
  write_damaged("fixture_xlsxwriter.xlsx", "xl/workbook.xml", "<workbook ",
                "<!DOCTYPE workbook [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><workbook ",
                bomb);
  // Four cases are copies of one fixture with a single defect each; the last two are real files
  // used as they are.
  const Case cases[] = {
      {damaged, "cell A4 of sheet 'Data' refers to the missing shared string 99"},
      {no_types, "'[Content_Types].xml' is missing"},
      {bomb, "the part 'xl/workbook.xml' holds a DOCTYPE declaration, which is refused"},
      {no_table, "the relationship 'rId1' of 'xl/worksheets/sheet2.xml' points to the missing part 'xl/tables/table9.xml'"},
      {testdata("real/duplicate-filename.xlsx"), "it holds the part 'xl/worksheets/sheet1.xml' twice, which is refused"},
      {testdata("real/pass_protected.xlsx"),
       "it is password-protected (encrypted); save it without a password and try again"},
  };
  for (const Case& c : cases) {
    std::string error = open_error(c.path);
    // rfind with position 0 can match only at the start, so this is a prefix test on the error
    // type. The reason is then searched for anywhere in the text, which leaves the wording around
    // it open.
    EXPECT_EQ(error.rfind("InvalidWorkbookError: ", 0), 0u) << error;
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
  // Every round saves to the same out.xlsx. The readers of the saved file are local to the loop
  // body, so they are gone before the next save replaces it.
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    auto book = open_document(file);
    // Fatal on purpose: front() on an empty list in the next line would be undefined behaviour.
    ASSERT_FALSE(book->sheet_names().empty());
    const std::string sheet_name = book->sheet_names().front();
    // CellRange takes first row, first column, last row, last column, counted from 1, so {1, 1, 1,
    // 1} is the single cell A1.
    book->write(sheet_name, xlsx::CellRange{1, 1, 1, 1}, std::string("filled"));
    const std::string output = folder.file("out.xlsx");
    book->save(output);
    xlsx::Workbook saved = xlsx::Workbook::open(output);
    EXPECT_EQ(saved.read_sheet(sheet_name, xlsx::ReadMode::Values).at(1, 1).text, "filled");
    xlsx::ZipPackage zip = xlsx::ZipPackage::open(output);
    // Part names in a package are separated by forward slashes, so a name that came in with
    // backslashes must not go out with them.
    for (const std::string& name : zip.entry_names()) {
      EXPECT_EQ(name.find('\\'), std::string::npos) << name;
    }
    EXPECT_THAT(test::ExcelRulesCheck::violations(output), ::testing::IsEmpty());
  }
}

// A part that is not there yields "(absent)" instead of an error, so a part lost in the save shows
// up as a mismatch against the source's text.
std::string entry_text(const std::string& path, const std::string& part) {
  xlsx::ZipPackage zip = xlsx::ZipPackage::open(path);
  return zip.has_entry(part) ? zip.read(part) : std::string("(absent)");
}

// Runs an action and reports it as text: "(done)", or the engine error's type and message.
// Expected success and expected refusal can then both be checked with one string comparison.
std::string error_text(const std::function<void()>& action) {
  try {
    action();
  } catch (const EngineError& error) {
    return error.type_name() + ": " + error.what();
  }
  return "(done)";
}

// Workbooks Excel opens without a word, from other producers or saved by
// Excel in forms of its own: a target on their first worksheet is filled
// (rows copied from its first row, values in its first column), the copy
// breaks none of Excel's rules and reads back, and what the fill does not
// touch stays as it was.
TEST(EnginePackages, EveryWorkbookExcelOpensIsFilled) {
  ScratchDir folder;
  // This is deliberately an unfinished element: it stops inside the Type attribute, and each use
  // appends the kind of relationship, the closing quote and the target. The id must not already
  // occur in the relationship part it is added to.
  const std::string rel = R"(<Relationship Id="rId99" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/)";
  const std::string hyperlink = folder.file("drawing_hyperlink.xlsx");
  // The target is a place inside the workbook, not a part, so a check for missing parts must not
  // trip over it.
  write_damaged("real/chart_bar01.xlsx", "xl/drawings/_rels/drawing1.xml.rels", "</Relationships>",
                rel + R"(hyperlink" Target="#Sheet1!A1"/></Relationships>)", hyperlink);
  const std::string connections = folder.file("no_connections.xlsx");
  // The content type list and the workbook's relationships both announce xl/connections.xml, but
  // no such entry is added. Unlike the missing table part in the test above, this dangling
  // reference must not prevent opening.
  write_changed("real/chart_bar01.xlsx", [&](std::vector<xlsx::ZipEntry>& entries) {
    for (xlsx::ZipEntry& entry : entries) {
      std::string anchor = entry.name == "[Content_Types].xml" ? "</Types>" : "</Relationships>";
      std::string added = entry.name == "[Content_Types].xml"
          ? R"(<Override PartName="/xl/connections.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.connections+xml"/>)"
          : rel + R"(connections" Target="connections.xml"/>)";
      // The guard also protects the insert: in an entry without the closing tag rfind returns
      // npos, and inserting there throws. Searching from the end puts the new element last, just
      // before the root closes.
      if (entry.name == "[Content_Types].xml" || entry.name == "xl/_rels/workbook.xml.rels") {
        entry.bytes.insert(entry.bytes.rfind(anchor), added);
      }
    }
  }, connections);

  // The chart sheet made a dialog sheet (an Excel 5 dialog), its part and
  // its content type alike.
  const std::string dialog = folder.file("dialog_sheet.xlsx");
  write_changed("real/chartsheet01.xlsx", [](std::vector<xlsx::ZipEntry>& entries) {
    auto replace_all = [](std::string& text, const std::string& from, const std::string& to) {
      // The search resumes behind the inserted text, so the loop ends even if the replacement
      // contains the text searched for.
      for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
    };
    for (xlsx::ZipEntry& entry : entries) {
      // Relationship type, content type and root element have to change together, or the package
      // would contradict itself about the kind of sheet. The part's path stays under
      // xl/chartsheets, which is where the check looks for it.
      if (entry.name == "xl/_rels/workbook.xml.rels") replace_all(entry.bytes, "relationships/chartsheet", "relationships/dialogsheet");
      if (entry.name == "[Content_Types].xml") replace_all(entry.bytes, "chartsheet+xml", "dialogsheet+xml");
      if (entry.name == "xl/chartsheets/sheet1.xml") replace_all(entry.bytes, "chartsheet", "dialogsheet");
    }
  }, dialog);
  const std::string case_mismatch = folder.file("case_mismatch.xlsx");
  // Only the letter case of the target differs from the entry's name. Part names in this package
  // format are compared without regard to case, so the sheet must still be found.
  write_damaged("fixture_xlsxwriter.xlsx", "xl/_rels/workbook.xml.rels", "worksheets/sheet1.xml",
                "Worksheets/Sheet1.XML", case_mismatch);

  // `check` runs after the common fill and save, with the document still open, so it can compare
  // the output with the template and also try operations that must be refused.
  struct Case {
    std::string file;
    std::function<void(Document&, const std::string& template_path, const std::string& output)> check;
  };
  const Case cases[] = {
      {case_mismatch,
       [](Document&, const std::string&, const std::string& output) {
         xlsx::ZipPackage zip = xlsx::ZipPackage::open(output);
         // The saved entry keeps the spelling of the package, not that of the relationship.
         EXPECT_THAT(zip.entry_names(), ::testing::Contains("xl/worksheets/sheet1.xml"));
         EXPECT_THAT(zip.entry_names(), ::testing::Not(::testing::Contains("Worksheets/Sheet1.XML")));
       }},
      {testdata("real/chartsheet01.xlsx"),
       [](Document& book, const std::string& source, const std::string& output) {
         EXPECT_EQ(entry_text(output, "xl/chartsheets/sheet1.xml"), entry_text(source, "xl/chartsheets/sheet1.xml"));
         // Asking a chart sheet for its tables gives an empty list, while writing a cell to it is
         // an error.
         EXPECT_THAT(book.tables("Chart1"), ::testing::IsEmpty());
         EXPECT_EQ(error_text([&] { book.write("Chart1", xlsx::CellRange{1, 1, 1, 1}, 1.0); }),
                   "InvalidOperationError: Sheet 'Chart1' is a chart sheet: it has no cells");
       }},
      {dialog,
       [](Document& book, const std::string& source, const std::string& output) {
         EXPECT_EQ(entry_text(output, "xl/chartsheets/sheet1.xml"), entry_text(source, "xl/chartsheets/sheet1.xml"));
         EXPECT_EQ(error_text([&] { book.fill("Chart1", xlsx::CellRange{1, 1, 3, 1}, {}); }),
                   "InvalidOperationError: Sheet 'Chart1' is a dialog sheet: it has no cells");
       }},
      {testdata("real/SimpleStrict.xlsx"),
       [](Document&, const std::string&, const std::string& output) {
         // A workbook in the strict form of the format must stay strict: an element or
         // relationship written with the transitional namespaces would mix the two forms in one
         // part.
         for (const char* part : {"xl/workbook.xml", "xl/worksheets/sheet1.xml"}) {
           const std::string xml = entry_text(output, part);
           EXPECT_NE(xml.find("xmlns=\"http://purl.oclc.org/ooxml/spreadsheetml/main\""), std::string::npos) << part;
           EXPECT_EQ(xml.find("schemas.openxmlformats.org/spreadsheetml"), std::string::npos) << part;
           EXPECT_EQ(xml.find("schemas.openxmlformats.org/officeDocument"), std::string::npos) << part;
         }
         // C1 is neither the written A1 nor inside the filled A2:C7, so its value must come
         // through.
         EXPECT_EQ(xlsx::Workbook::open(output).read_sheet("Sheet1", xlsx::ReadMode::Values).at(1, 3).whole, 1);
       }},
      {testdata("real/64420.xlsm"),
       [](Document&, const std::string& source, const std::string& output) {
         EXPECT_EQ(entry_text(output, "xl/macrosheets/sheet1.xml"), entry_text(source, "xl/macrosheets/sheet1.xml"));
       }},
      {testdata("real/54399.xlsx"),
       [](Document& book, const std::string&, const std::string& output) {
         // A name that points into another workbook cannot be resolved to cells here, yet the save
         // has to keep such definitions, including the bracketed number that selects the external
         // workbook.
         EXPECT_EQ(error_text([&] { book.find_name("y"); }),
                   "InvalidAddressError: Name 'y' refers to another workbook: '[1]NSW Top 150'!$A$53:$A$54");
         EXPECT_NE(entry_text(output, "xl/workbook.xml").find("'[2]NSW Top 150'!$A$53:$A$54"), std::string::npos);
       }},
      {testdata("real/style-alternate-content.xlsx"),
       [](Document&, const std::string& source, const std::string& output) {
         // Writing and filling cells must leave the style part byte for byte as it was.
         EXPECT_EQ(entry_text(output, "xl/styles.xml"), entry_text(source, "xl/styles.xml"));
       }},
      {hyperlink,
       [](Document&, const std::string& source, const std::string& output) {
         EXPECT_EQ(entry_text(output, "xl/drawings/_rels/drawing1.xml.rels"),
                   entry_text(source, "xl/drawings/_rels/drawing1.xml.rels"));
       }},
      {connections,
       [](Document&, const std::string&, const std::string& output) {
         EXPECT_EQ(entry_text(output, "xl/_rels/workbook.xml.rels").find("connections"), std::string::npos)
             << "the relationship to the absent part goes";
         EXPECT_EQ(entry_text(output, "[Content_Types].xml").find("connections"), std::string::npos);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Declared outside the lambda so that the document outlives the call that opens it. The ASSERT
    // on opening leaves the whole test, so later cases do not run after a failure there.
    std::unique_ptr<Document> book;
    ASSERT_EQ(error_text([&] { book = open_document(c.file); }), "(done)");
    std::string sheet;
    for (const std::string& name : book->sheet_names()) {
      // The probe is also the setup: the first sheet that accepts the write gets "title" in A1 and
      // becomes the target. Chart and dialog sheets refuse and are passed over; once a sheet is
      // found, the empty() test stops further writes.
      if (sheet.empty() && error_text([&] { book->write(name, xlsx::CellRange{1, 1, 1, 1}, std::string("title")); }) == "(done)") {
        sheet = name;
      }
    }
    ASSERT_FALSE(sheet.empty());
    // The callback's row number counts from 0 at the top of the filled range. With the range
    // starting at row 2, A2 gets "row 0" and A7 gets "row 5", which is the value checked below.
    RowValues values{{1}, [](std::size_t row, std::vector<CellValue>& cells) { cells[0] = "row " + std::to_string(row); }};
    book->fill(sheet, xlsx::CellRange{2, 1, 7, 3}, std::move(values));
    const std::string output = folder.file("out.xlsx");
    ASSERT_EQ(error_text([&] { book->save(output); }), "(done)");
    EXPECT_THAT(test::ExcelRulesCheck::violations(output), ::testing::IsEmpty());
    xlsx::SheetData cells = xlsx::Workbook::open(output).read_sheet(sheet, xlsx::ReadMode::Values);
    EXPECT_EQ(cells.at(1, 1).text, "title");
    EXPECT_EQ(cells.at(7, 1).text, "row 5");
    c.check(*book, c.file, output);
  }
}

// Collects one attribute's values in document order by plain text search. The space after the
// element name keeps "f" from matching longer names that begin with f, and it also skips elements
// that have no attributes.
std::vector<std::string> attribute_values(const std::string& xml, const std::string& element, const std::string& name) {
  std::vector<std::string> values;
  const std::string open = "<" + element + " ";
  for (auto at = xml.find(open); at != std::string::npos; at = xml.find(open, at + 1)) {
    auto end = xml.find('>', at);
    auto attribute = xml.find(" " + name + "=\"", at);
    // A match beyond the closing bracket belongs to a later element, so this one lacks the
    // attribute.
    if (attribute == std::string::npos || attribute > end) continue;
    // The 3 covers the leading space, the equals sign and the opening quote: for "ref" the value
    // starts 6 characters after the match.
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
  // Checks the saved file against the rules in each block and hands back the first sheet's XML;
  // callers that need only the rule check ignore the result.
  auto save = [&](Document& book) {
    book.save(output);
    EXPECT_THAT(test::ExcelRulesCheck::violations(output), ::testing::IsEmpty());
    return xlsx::ZipPackage::open(output).read("xl/worksheets/sheet1.xml");
  };
  {
    auto book = open_document(testdata("real/array_formula01.xlsx"));
    book->fill("Sheet1", xlsx::CellRange{1, 1, 5, 3}, {});
    // After the copy each array formula covers just its own row. Repeating a reference of several
    // rows in every copied row would make the arrays overlap.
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
    // Stored mode returns a formula's text where Values mode returns its result.
    auto cells = saved.read_sheet("Sheet1", xlsx::ReadMode::Stored);
    // The totals row has to move to the new last row, 20. Row 14 is now inside the table, so F14
    // must be empty and hold no leftover total.
    EXPECT_EQ(cells.at(20, 6).text, "=SUBTOTAL(103,[Column4])");
    EXPECT_EQ(cells.at(14, 6).text, "");
  }
  {
    auto book = open_document(testdata("real/table02.xlsx"));
    try {
      // The range is B3:E20. The expected message stops before the end of the other table's name,
      // so the test does not fix which table is reported.
      book->resize_table("Sheet1", book->tables("Sheet1").at(0).name, xlsx::CellRange{3, 2, 20, 5});
      ADD_FAILURE() << "a table grew over another";
    } catch (const EngineError& error) {
      EXPECT_EQ(error.engine_kind(), EngineErrorKind::InvalidOperation);
      EXPECT_THAT(error.what(), ::testing::StartsWith("Table 'Table1' cannot cover B3:E20: table 'Table"));
    }
    try {
      // The same document is used after the refused resize: a refusal must leave it usable, and
      // Table2's header must still be guarded.
      book->fill("Sheet1", xlsx::CellRange{9, 7, 11, 10}, {});
      ADD_FAILURE() << "a fill went over a table's header row";
    } catch (const EngineError& error) {
      EXPECT_EQ(std::string(error.what()), "Cannot fill G9:J11: it holds the header row of table 'Table2'");
    }
  }
}

// Every formula cell, on every sheet, edited or not, is saved with the
// result of the saved workbook, never the template's: the results follow a
// value written since, and a result the template stored wrongly (NA() saved
// as 0) is put right. The opening application still recalculates.
TEST(EnginePackages, SavedFormulaCellsCarryTheSavedWorkbooksResults) {
  ScratchDir folder;
  auto book = open_document(testdata("fixture_xlsxwriter.xlsx"));
  book->write("Table", xlsx::CellRange{2, 2, 2, 2}, std::string("edited elsewhere"));
  // B3 feeds both the number in F3 and the text in G3, so both stored results have to change. The
  // edit before it is on another sheet and must not disturb these results.
  book->write("Data", xlsx::CellRange{3, 2, 3, 2}, std::int64_t{1});
  const std::string output = folder.file("out.xlsx");
  book->save(output);
  xlsx::Workbook saved = xlsx::Workbook::open(output);
  xlsx::SheetData values = saved.read_sheet("Data", xlsx::ReadMode::Values);
  xlsx::SheetData stored = saved.read_sheet("Data", xlsx::ReadMode::Stored);
  // B2 holds 2 and gives 4, B3 was just set to 1 and gives 2, B4 gives -14. The array starts at
  // row 2, hence the index row - 2.
  const std::int64_t expected[] = {4, 2, -14};  // =B2*2 .. =B4*2 with B3 now 1
  for (int row = 2; row <= 4; ++row) {
    EXPECT_EQ(values.at(row, 6).type, xlsx::CellType::Whole) << "F" << row;
    EXPECT_EQ(values.at(row, 6).whole, expected[row - 2]) << "F" << row;
    EXPECT_EQ(stored.at(row, 6).text, "=B" + std::to_string(row) + "*2");
  }
  EXPECT_EQ(values.at(2, 7).type, xlsx::CellType::Error);
  EXPECT_EQ(values.at(2, 7).text, "#N/A") << "the template stored 0";
  EXPECT_EQ(values.at(3, 7).text, "small") << "a text result follows its input";
  EXPECT_EQ(values.at(2, 2).whole, 2) << "constants stay";
  xlsx::ZipPackage zip = xlsx::ZipPackage::open(output);
  EXPECT_NE(zip.read("xl/workbook.xml").find("fullCalcOnLoad=\"1\""), std::string::npos);
  // The type "str" marks a formula's text result stored in the cell itself. Without it "small"
  // would be read as a number, and with the shared string type as an index.
  EXPECT_NE(zip.read("xl/worksheets/sheet1.xml").find(R"(<c r="G3" t="str"><f>)"), std::string::npos);
}

// Text cells hold exactly their text: only what XML cannot hold is escaped,
// and a text that looks like an escape is protected.
TEST(EnginePackages, TextCellsReadBackAsThemselves) {
  // The entries cover separate hazards: control characters and U+FFFE and U+FFFF, which XML 1.0
  // cannot hold; a carriage return, which a parser would otherwise normalise away; outer spaces; a
  // text that looks like a formula but must stay text; and characters such as U+0085 and an emoji,
  // which are legal as they are.
  const std::string texts[] = {
      "DEL\x7F",       "_x0041_",          "_x005F_",          "a_x0041_b_X0041_", "line\r\nnext\ttab",
      "\x01\x1F",      "\xEF\xBF\xBE\xEF\xBF\xBF", " padded ",   "=1+1",             "\xC2\x85 C1 \xC3\xA9 \xF0\x9F\x98\x80",
  };
  ScratchDir folder;
  const std::string template_path = folder.file("template.xlsx");
  test::write_fill_template(template_path);
  auto book = open_document(template_path);
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    // Text i goes to row i + 1 of column A, and the reading loop below relies on the same mapping.
    const int row = static_cast<int>(i) + 1;
    book->write("Notes", xlsx::CellRange{row, 1, row, 1}, texts[i]);
  }
  const std::string output = folder.file("out.xlsx");
  book->save(output);

  xlsx::SheetData notes = xlsx::Workbook::open(output).read_sheet("Notes", xlsx::ReadMode::Values);
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    EXPECT_EQ(notes.at(static_cast<int>(i) + 1, 1).text, texts[i]) << "row " << i + 1;
  }
  // The raw XML is needed because reading back cannot reveal a needless escape: a writer that
  // escaped DEL and a reader that undid it would pass the loop above.
  std::string xml = xlsx::ZipPackage::open(output).read("xl/worksheets/sheet3.xml");
  EXPECT_NE(xml.find("DEL\x7F"), std::string::npos) << "XML holds DEL as it is";
  EXPECT_EQ(xml.find("_x007F_"), std::string::npos);
  // The protection escapes just the leading underscore: _x0041_ is stored as _x005F_x0041_. On
  // reading, _x005F_ turns back into an underscore and the original text returns instead of the
  // letter A.
  EXPECT_NE(xml.find("_x005F_x0041_"), std::string::npos);
}

}  // namespace
}  // namespace ov::engine
