/*
 * Fills and edits small template workbooks with the engine, saves them, and checks the result by
 * reading it back from disk. The fixture writes a new template into its own scratch folder before
 * each of its tests; a test then opens it, changes it, saves to a second path and reopens that.
 * Cell contents, tables and names are read through the workbook reader, while formats, merges,
 * links and views are looked up in the raw XML of the package. Refused operations are checked by
 * the kind of error they throw, and in several tests the document is saved afterwards to show that
 * it is still usable.
 */
#include "platform/engine/engine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "platform/engine/engine_test_templates.h"
#include "platform/engine/excel_rules_check.h"
#include "platform/testing/scratch_dir.h"
#include "platform/testing/xlsx_builder.h"
#include "platform/xlsx/reader.h"
#include "platform/xlsx/zip_package.h"

namespace ov::engine {
namespace {

using ov::test::ScratchDir;
using test::fill_scenario;
using test::write_fill_template;

// Reads in binary mode, so no line ending is translated and two results can be compared byte for
// byte. A file that cannot be opened gives an empty string.
std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string stored(const xlsx::SheetData& sheet, int row, int column) {
  if (row > sheet.max_row || column > sheet.max_col) return "<none>";
  const xlsx::Cell& cell = sheet.at(row, column);
  switch (cell.type) {
    case xlsx::CellType::Empty: return "";
    case xlsx::CellType::Whole: return std::to_string(cell.whole);
    case xlsx::CellType::Boolean: return cell.boolean ? "TRUE" : "FALSE";
    // std::to_string prints six decimals, so 2.5 would be compared as "2.500000".
    case xlsx::CellType::Fraction: return std::to_string(cell.number);
    default: return cell.text;
  }
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
int count_of(const std::string& text, const std::string& needle) {
  int count = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

// GoogleTest builds a new fixture object for each test, so no test sees the files of another.
// SetUp runs after the members are initialised, when template_path is already known.
class EngineFill : public ::testing::Test {
 protected:
  void SetUp() override { write_fill_template(template_path); }
  // Must stay declared before the two paths: members are initialised in order of declaration, and
  // both paths are made by calling folder.file.
  ScratchDir folder;
  std::string template_path = folder.file("template.xlsx");
  std::string output_path = folder.file("out.xlsx");
};

// Twenty records starting on row 4 end on row 4 + 20 - 1 = 23, which is where the 23 in the
// expectations comes from. Record i stands on row 3 + i.
TEST_F(EngineFill, TwentyRowsOverTableAndNamedRangeRepeatTheTemplateRow) {
  // Taken before the fill, since the comparison below needs the bytes as SetUp left them.
  std::string template_before = file_bytes(template_path);
  fill_scenario(template_path, output_path, 20);
  EXPECT_EQ(file_bytes(template_path), template_before) << "the template must never be written";

  EXPECT_TRUE(test::ExcelRulesCheck::violations(output_path).empty());
  auto book = xlsx::Workbook::open(output_path);
  // Stored mode yields the formula text rather than its result; the results are read separately
  // further down.
  auto data = book.read_sheet("Data", xlsx::ReadMode::Stored);
  // Formulas follow each row; absolute parts and structured references stay.
  EXPECT_EQ(stored(data, 23, 5), "=D23*2");
  // Row 23 lies 19 rows below the template row: the relative D4 becomes D23, while $M$1 keeps
  // pointing at the one divisor.
  EXPECT_EQ(stored(data, 23, 6), "=D23/$M$1");
  // Only the end of the range is relative, so it grows by a row at a time and gives a running
  // total.
  EXPECT_EQ(stored(data, 23, 7), "=SUM($D$4:D23)");
  EXPECT_EQ(stored(data, 12, 8), "=Patients[[#This Row],[Score]]+1");
  // Written values; a text beginning with "=" stays text.
  EXPECT_EQ(stored(data, 4, 2), "1");
  EXPECT_EQ(stored(data, 23, 2), "20");
  EXPECT_EQ(stored(data, 5, 3), "=HYPERLINK(\"http://x\")");
  // stored() returns the same string for a formula and for a text beginning with "=", so the flag
  // is what tells them apart.
  EXPECT_FALSE(data.at(5, 3).is_formula);
  // Record 3. The template row holds "template" in this column, so an empty cell also shows that a
  // missing value clears the template's text instead of repeating it.
  EXPECT_EQ(stored(data, 6, 3), "");  // no value: empty cell
  EXPECT_EQ(stored(data, 8, 2), "5");  // the note below the table is overwritten
  EXPECT_EQ(stored(data, 3, 13), "keep");  // right of the table: untouched
  EXPECT_EQ(stored(data, 23, 9), "flag");  // unmapped template constant repeated
  // Record 4 is even, so the mapped value "no" has replaced the template's "yes".
  EXPECT_EQ(stored(data, 7, 10), "no");

  auto tables = book.tables("Data");
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].ref, "B3:K23");
  EXPECT_EQ(tables[0].header_row_count, 1);

  auto summary = book.read_sheet("Summary", xlsx::ReadMode::Stored);
  EXPECT_EQ(stored(summary, 23, 3), "=B23*10");
  EXPECT_EQ(stored(summary, 23, 6), "=C23+$B$1");
  EXPECT_EQ(stored(summary, 23, 4), "merged");
  EXPECT_EQ(stored(summary, 2, 2), "2025-01-31 23:30");
  // N2 lies outside the filled rows, so its range is neither shifted nor stretched.
  EXPECT_EQ(stored(summary, 2, 14), "=SUM(C4:C30)");
  // Without this flag the loop would pass silently if the name were lost from the workbook.
  bool found = false;
  for (const auto& name : book.defined_names()) {
    if (name.name == "Monitoring") {
      found = true;
      EXPECT_EQ(name.refers_to, "Summary!$B$4:$G$23");
    }
  }
  EXPECT_TRUE(found);

  // Formats, merges, conditional formats and validations in the XML.
  auto zip = xlsx::ZipPackage::open(output_path);
  // The parts are numbered in the order the template creates its sheets: sheet1 is "Data", sheet2
  // is "Summary".
  std::string data_xml = zip.read("xl/worksheets/sheet1.xml");
  std::string summary_xml = zip.read("xl/worksheets/sheet2.xml");
  // A rule that covered only the template row must now cover all filled rows as one range: D4 and
  // C4 carry the conditional formats, J4 and G4 the list validations.
  EXPECT_NE(data_xml.find(R"(sqref="D4:D23")"), std::string::npos) << data_xml;
  EXPECT_NE(data_xml.find(R"(sqref="J4:J23")"), std::string::npos);
  EXPECT_NE(summary_xml.find(R"(sqref="C4:C23")"), std::string::npos);
  EXPECT_NE(summary_xml.find(R"(sqref="G4:G23")"), std::string::npos);
  // The space after the tag name keeps the enclosing <mergeCells> element out of the count. The
  // template row has one merged pair, so twenty rows make twenty.
  EXPECT_EQ(count_of(summary_xml, "<mergeCell "), 20);
  EXPECT_NE(summary_xml.find(R"(<mergeCell ref="D23:E23"/>)"), std::string::npos);
  // The smallest rectangle around the cells: row 1 and column M come from M1, column B from the
  // table, and row 23 from the last record.
  EXPECT_NE(data_xml.find(R"(<dimension ref="B1:M23"/>)"), std::string::npos);
  EXPECT_EQ(data_xml.find("spans="), std::string::npos);
  // The style of the template cell is on every filled row, and filled
  // formulas carry the result of their own row.
  std::string template_cell = data_xml.substr(data_xml.find(R"(<c r="E4")"), 30);
  std::string pasted_cell = data_xml.substr(data_xml.find(R"(<c r="E23")"), 30);
  // Six characters from " s=" hold a one-digit style index with both quotes, or the first two
  // digits of a longer one.
  EXPECT_EQ(template_cell.substr(template_cell.find(" s="), 6), pasted_cell.substr(pasted_cell.find(" s="), 6));
  std::string e23 = data_xml.substr(data_xml.find(R"(<c r="E23")"));
  e23 = e23.substr(0, e23.find("</c>"));
  // Values mode reads the results saved in the file. D23 is 10 * 20 = 200 and comes back as a
  // whole number although it was written as a double, so E23 must carry <v>400</v>.
  xlsx::SheetData saved_values = xlsx::Workbook::open(output_path).read_sheet("Data", xlsx::ReadMode::Values);
  const xlsx::Cell& d23 = saved_values.at(23, 4);
  ASSERT_EQ(d23.type, xlsx::CellType::Whole) << e23;
  EXPECT_NE(e23.find("<v>" + std::to_string(d23.whole * 2) + "</v>"), std::string::npos) << e23;
  std::string table_xml = zip.read("xl/tables/table1.xml");
  // The filter range is stored apart from the table's own range and has to grow with it.
  EXPECT_NE(table_xml.find(R"(<autoFilter ref="B3:K23")"), std::string::npos) << table_xml;
  // Asks the spreadsheet program to recompute on opening, which matters for formulas outside the
  // filled rows, such as N2, whose inputs have changed.
  EXPECT_NE(zip.read("xl/workbook.xml").find(R"(fullCalcOnLoad="1")"), std::string::npos);
}

// Thousands of generated rows: the sheet is streamed to disk when saved,
// rows in order.
TEST_F(EngineFill, ThousandsOfRowsComeOutWholeAndInOrder) {
  // The last row is 4 + 1500 - 1 = 1503.
  fill_scenario(template_path, output_path, 1500);
  auto book = xlsx::Workbook::open(output_path);
  EXPECT_EQ(book.tables("Data")[0].ref, "B3:K1503");
  auto data = book.read_sheet("Data", xlsx::ReadMode::Stored);
  EXPECT_EQ(data.max_row, 1503);
  // The first row, two in between and the last; the Id is the row less 3, so row 515 holds 512.
  for (int row : {4, 515, 1000, 1503}) {
    EXPECT_EQ(stored(data, row, 2), std::to_string(row - 3)) << row;
    EXPECT_EQ(stored(data, row, 5), "=D" + std::to_string(row) + "*2") << row;
  }
  EXPECT_EQ(stored(data, 1503, 10), "no");
  auto summary = book.read_sheet("Summary", xlsx::ReadMode::Stored);
  EXPECT_EQ(stored(summary, 1503, 3), "=B1503*10");
  auto zip = xlsx::ZipPackage::open(output_path);
  std::string data_xml = zip.read("xl/worksheets/sheet1.xml");
  EXPECT_NE(data_xml.find(R"(<dimension ref="B1:M1503"/>)"), std::string::npos);
  // 999 and 1000 are the telling pair: rows sorted as text would put "1000" first. If row 999 were
  // absent, find would return npos, the largest value, and the check would fail.
  EXPECT_LT(data_xml.find(R"(<row r="999")"), data_xml.find(R"(<row r="1000")"));
  EXPECT_EQ(count_of(zip.read("xl/worksheets/sheet2.xml"), "<mergeCell "), 1500);
}

// With one record the scenario skips both resize_table and set_name, so the table keeps its range
// B3:K4 and the fill covers row 4 alone. The note in B8, overwritten when there are twenty
// records, therefore survives.
TEST_F(EngineFill, OneRecordWritesIntoTheTemplateRowOnly) {
  fill_scenario(template_path, output_path, 1);
  auto book = xlsx::Workbook::open(output_path);
  EXPECT_EQ(book.tables("Data")[0].ref, "B3:K4");
  auto data = book.read_sheet("Data", xlsx::ReadMode::Stored);
  EXPECT_EQ(stored(data, 4, 2), "1");
  EXPECT_EQ(stored(data, 8, 2), "note below");
}

// The chain lists the cells that hold formulas, and a fill adds formulas it does not know. The
// part has to go together with its content type and its relationship, or the package would refer
// to a part it no longer has.
TEST_F(EngineFill, CalculationChainIsDroppedFromThePackage) {
  // libxlsxwriter writes no calcChain: add one as Excel would have.
  auto zip = xlsx::ZipPackage::open(template_path);
  // The package is rebuilt entry by entry: two existing parts get one more element just before
  // their closing tag, and the chain itself is appended as a new part.
  std::vector<xlsx::ZipEntry> entries;
  for (const auto& name : zip.entry_names()) {
    std::string bytes = zip.read(name);
    if (name == "[Content_Types].xml") {
      bytes.insert(bytes.rfind("</Types>"),
                   R"(<Override PartName="/xl/calcChain.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml"/>)");
    } else if (name == "xl/_rels/workbook.xml.rels") {
      bytes.insert(bytes.rfind("</Relationships>"),
                   R"(<Relationship Id="rId99" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain" Target="calcChain.xml"/>)");
    }
    entries.push_back({name, bytes});
  }
  entries.push_back({"xl/calcChain.xml",
                     R"(<calcChain xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><c r="E4" i="1"/></calcChain>)"});
  // Replaces the template written by SetUp, so the scenario below fills the one with the chain.
  xlsx::write_zip_file(template_path, entries);

  fill_scenario(template_path, output_path, 3);
  auto out = xlsx::ZipPackage::open(output_path);
  EXPECT_FALSE(out.has_entry("xl/calcChain.xml"));
  EXPECT_EQ(out.read("[Content_Types].xml").find("calcChain"), std::string::npos);
  EXPECT_EQ(out.read("xl/_rels/workbook.xml.rels").find("calcChain"), std::string::npos);
  // Untouched parts are copied as they were.
  EXPECT_EQ(out.read("xl/styles.xml"), zip.read("xl/styles.xml"));
}

TEST_F(EngineFill, AFilledWorkbookOpensWithItsTemplatesView) {
  fill_scenario(template_path, output_path, 20);
  // Notes (tab 3) active with B7 selected, the tab bar from tab 2: as the
  // template has it, and only the active sheet's tab selected, or the
  // sheets would open grouped.
  auto zip = xlsx::ZipPackage::open(output_path);
  std::string workbook = zip.read("xl/workbook.xml");
  // Both indexes count from zero: activeTab 2 is the third sheet, firstSheet 1 the second.
  EXPECT_NE(workbook.find("activeTab=\"2\""), std::string::npos) << workbook;
  EXPECT_NE(workbook.find("firstSheet=\"1\""), std::string::npos) << workbook;
  EXPECT_NE(zip.read("xl/worksheets/sheet3.xml").find("sqref=\"B7\""), std::string::npos);
  EXPECT_NE(zip.read("xl/worksheets/sheet3.xml").find("tabSelected=\"1\""), std::string::npos);
  EXPECT_EQ(zip.read("xl/worksheets/sheet1.xml").find("tabSelected"), std::string::npos);
  EXPECT_EQ(zip.read("xl/worksheets/sheet1.xml").find("<selection"), std::string::npos);
}

TEST_F(EngineFill, TablesAndNamesAreFoundAsTheExportLooksThemUp) {
  auto book = open_document(template_path);
  EXPECT_EQ(book->sheet_names(), (std::vector<std::string>{"Data", "Summary", "Notes"}));
  auto tables = book->tables("Data");
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].name, "Patients");
  EXPECT_EQ(tables[0].ref, "B3:K4");
  // A range is first row, first column, last row, last column, counted from one: B3:K4 is 3, 2, 4,
  // 11.
  EXPECT_EQ(tables[0].range(), (xlsx::CellRange{3, 2, 4, 11}));
  EXPECT_EQ(tables[0].header_row_count, 1);
  EXPECT_EQ(tables[0].totals_row_count, 0);
  // A sheet without tables gives an empty list; a sheet that does not exist is an error instead,
  // as the failures test shows.
  EXPECT_TRUE(book->tables("Summary").empty());

  auto target = book->find_name("monitoring");  // names ignore case
  ASSERT_TRUE(target.has_value());
  EXPECT_EQ(target->name, "Monitoring");
  EXPECT_EQ(target->sheet, "Summary");
  EXPECT_EQ(target->range, (xlsx::CellRange{4, 2, 4, 7}));
  // A table's name is not a defined name, so the lookup finds nothing and returns an empty
  // optional rather than throwing.
  EXPECT_FALSE(book->find_name("Patients").has_value());
}

// The header row of "Patients" is B3:K3 ("Id", "Name", "Score", ...).
TEST_F(EngineFill, ATextWrittenIntoAHeaderCellNamesItsColumnAndNothingElseMayLandThere) {
  // One write into or beside the header row, and whether the engine takes it. Most cases aim at
  // C3, the header "Name"; "score" is refused there because column D is already called "Score" and
  // case does not count.
  struct Case {
    const char* label;
    xlsx::CellRange area;
    CellValue value;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"a new name", xlsx::CellRange{3, 3, 3, 3}, std::string("Patient name"), true},
      {"the column's own name in other case", xlsx::CellRange{3, 3, 3, 3}, std::string("NAME"), true},
      {"another column's name", xlsx::CellRange{3, 3, 3, 3}, std::string("score"), false},
      {"a number", xlsx::CellRange{3, 3, 3, 3}, 12.0, false},
      {"an empty cell", xlsx::CellRange{3, 3, 3, 3}, std::monostate{}, false},
      {"an empty text", xlsx::CellRange{3, 3, 3, 3}, std::string(), false},
      {"a line break", xlsx::CellRange{3, 3, 3, 3}, std::string("two\nlines"), false},
      {"one text over two header cells", xlsx::CellRange{3, 3, 3, 4}, std::string("Twice"), false},
      {"a cell beside the table", xlsx::CellRange{3, 1, 3, 1}, 5.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Opened anew for each case, so a name accepted in one cannot clash with the text of the next.
    auto book = open_document(template_path);
    if (!c.accepted) {
      try {
        book->write("Data", c.area, c.value);
        ADD_FAILURE() << "accepted";
      } catch (const EngineError& e) {
        EXPECT_EQ(e.engine_kind(), EngineErrorKind::InvalidOperation);
      }
    } else {
      book->write("Data", c.area, c.value);
    }
    // Saved after a refusal as well: a refused write must leave a document that still makes a
    // valid workbook.
    book->save(output_path);
    EXPECT_THAT(test::ExcelRulesCheck::violations(output_path), ::testing::IsEmpty());
  }
  // Excel expects the header cell and the column name in the table part to agree, so the new text
  // must reach the table's XML and not just the cell.
  auto book = open_document(template_path);
  book->write("Data", xlsx::CellRange{3, 3, 3, 3}, std::string("Patient name"));
  book->save(output_path);
  EXPECT_NE(xlsx::ZipPackage::open(output_path).read("xl/tables/table1.xml").find("name=\"Patient name\""),
            std::string::npos);
}

TEST_F(EngineFill, FailuresAreEngineErrorsOfTheirKind) {
  // Runs the action and returns the kind of its EngineError, or nullopt if nothing was thrown,
  // which equals no kind and so fails the comparison. An exception of another type passes through
  // and fails the test.
  auto kind_of = [&](const std::function<void()>& action) -> std::optional<EngineErrorKind> {
    try {
      action();
    } catch (const EngineError& e) {
      EXPECT_FALSE(std::string(e.what()).empty());
      return e.engine_kind();
    }
    return std::nullopt;
  };
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // file is opened below.
  std::ofstream(folder.file("broken.xlsx")) << "not a zip";
  EXPECT_EQ(kind_of([&] { open_document(folder.file("missing.xlsx")); }), EngineErrorKind::FileNotFound);
  EXPECT_EQ(kind_of([&] { open_document(folder.file("broken.xlsx")); }), EngineErrorKind::InvalidWorkbook);

  // One document goes through all the refused calls and is then saved, so the refusals must not
  // spoil it.
  auto book = open_document(template_path);
  EXPECT_EQ(kind_of([&] { book->tables("Nope"); }), EngineErrorKind::NotFound);
  EXPECT_EQ(kind_of([&] { book->write("Nope", xlsx::CellRange{1, 1, 1, 1}, 1.0); }), EngineErrorKind::NotFound);
  EXPECT_EQ(kind_of([&] { book->fill("Data", xlsx::CellRange{3, 2, 9, 11}, {}); }), EngineErrorKind::InvalidOperation);  // over the header
  // Mapped columns are columns of the sheet, not offsets into the area: column 1 lies left of an
  // area that starts at column 2.
  EXPECT_EQ(kind_of([&] { book->fill("Data", xlsx::CellRange{4, 2, 9, 11}, RowValues{{1}, nullptr}); }), EngineErrorKind::InvalidAddress);
  // Moving the table's left edge from column 2 to 3 is a bad address. The next call keeps the
  // corner but widens the table from column 11 to 12, which is an invalid operation.
  EXPECT_EQ(kind_of([&] { book->resize_table("Data", "Patients", xlsx::CellRange{3, 3, 9, 12}); }), EngineErrorKind::InvalidAddress);
  EXPECT_EQ(kind_of([&] { book->resize_table("Data", "Patients", xlsx::CellRange{3, 2, 9, 12}); }), EngineErrorKind::InvalidOperation);
  // Tables are looked up on the given sheet: "Patients" exists, but on "Data".
  EXPECT_EQ(kind_of([&] { book->resize_table("Summary", "Patients", xlsx::CellRange{3, 2, 9, 11}); }), EngineErrorKind::NotFound);
  EXPECT_EQ(kind_of([&] { book->set_name("Nope", "Data", xlsx::CellRange{1, 1, 2, 2}); }), EngineErrorKind::NotFound);

  // The save replaces an existing file whole; a folder in the way is an
  // error that leaves it be.
  std::ofstream(output_path) << "existing";
  book->save(output_path);
  // Opening succeeds only if nothing of the text "existing" is left in the way of the package.
  EXPECT_NO_THROW(xlsx::Workbook::open(output_path));
  EXPECT_EQ(kind_of([&] { book->save(folder.path().string()); }), EngineErrorKind::Io);
  EXPECT_TRUE(std::filesystem::is_directory(folder.path()));
}

// The log lines print an engine failure as "{type}: {message}", where the
// type is the engine's own name for the kind, not the general "EngineError".
TEST(EngineError, TheLogNamesEachKindByTheEnginesOwnName) {
  const struct {
    EngineErrorKind kind;
    const char* name;
  } cases[] = {
      {EngineErrorKind::FileNotFound, "FileNotFoundError"},
      {EngineErrorKind::Io, "IoError"},
      {EngineErrorKind::InvalidWorkbook, "InvalidWorkbookError"},
      {EngineErrorKind::InvalidAddress, "InvalidAddressError"},
      {EngineErrorKind::NotFound, "NotFoundError"},
      {EngineErrorKind::InvalidOperation, "InvalidOperationError"},
  };
  for (const auto& c : cases) {
    const EngineError error(c.kind, "refused");
    // The general kind is the same for all of them; the specific name appears in the trace, for
    // instance "IoError: refused".
    EXPECT_EQ(error_kind(error), ErrorKind::Engine) << c.name;
    EXPECT_EQ(error_trace(error), std::string(c.name) + ": refused");
  }
}

// Sheet "Data": A1 "top", A3 "below", A5 =SUM(A1:A4), A6:B6 merged, a
// link on A7, table "Low" C3:D4, a conditional format on A3:A8 and a list
// validation on A3:A4; name "Tail" = Data!$A$3:$A$8. Sheet "Other": A1
// =Data!A3+Data!$A$1, A2 a link to Data!A3. Asked for: a chart of
// Data!A3:A8 on "Other", or an array formula over Data!E1:E3, which keeps
// rows 2 and 3 together.
enum class Blocker { None, Chart, ArrayFormula };
// libxlsxwriter counts rows and columns from zero, so 5, 0, 5, 1 is A6:B6 and 2, 0, 7, 0 is A3:A8.
// "Data" is created first and thus becomes sheet1.xml, "Other" sheet2.xml.
void write_rows_template(const std::string& path, Blocker blocker) {
  test::XlsxBuilder book(path);
  lxw_worksheet* data = book.sheet("Data");
  lxw_worksheet* other = book.sheet("Other");
  book.cell("Data", 0, 0, "top").cell("Data", 2, 0, "below").cell("Data", 4, 0, "=SUM(A1:A4)");
  worksheet_merge_range(data, 5, 0, 5, 1, "merged", nullptr);
  worksheet_write_url(data, 6, 0, "https://example.org", nullptr);
  book.row("Data", 2, {"K", "V"}, 2).table("Data", "Low", 2, 2, 3, 3);
  lxw_conditional_format rule = {};
  rule.type = LXW_CONDITIONAL_TYPE_CELL;
  rule.criteria = LXW_CONDITIONAL_CRITERIA_GREATER_THAN;
  rule.value = 5;
  worksheet_conditional_format_range(data, 2, 0, 7, 0, &rule);
  lxw_data_validation validation = {};
  validation.validate = LXW_VALIDATION_TYPE_LIST;
  // libxlsxwriter finds the end of the list by its null entry.
  const char* choices[] = {"yes", "no", nullptr};
  validation.value_list = const_cast<char**>(choices);
  worksheet_data_validation_range(data, 2, 0, 3, 0, &validation);
  if (blocker == Blocker::ArrayFormula) worksheet_write_array_formula(data, 0, 4, 2, 4, "{=A1:A3}", nullptr);
  if (blocker == Blocker::Chart) {
    lxw_chart* chart = workbook_add_chart(book.workbook(), LXW_CHART_COLUMN);
    chart_add_series(chart, nullptr, "=Data!$A$3:$A$8");
    worksheet_insert_chart(other, 4, 4, chart);
  }
  // The "internal:" prefix makes this a link to a place in the same workbook, saved as a location.
  worksheet_write_url(other, 1, 0, "internal:Data!A3", nullptr);
  book.define_name("Tail", "=Data!$A$3:$A$8").cell("Other", 0, 0, "=Data!A3+Data!$A$1").close();
}

std::string sheet_part_text(const std::string& path, const char* part) {
  return xlsx::ZipPackage::open(path).read(part);
}

// Two rows go in at row 2: row 1 stays and whatever stood from row 2 on moves down by two, so A3
// becomes A5. The template has one reference of each sort, and each must land two rows lower.
TEST_F(EngineFill, InsertedRowsTakeEveryReferenceToThemAlong) {
  // Overwrites the fill template that SetUp put at this path.
  write_rows_template(template_path, Blocker::None);
  auto document = open_document(template_path);
  ASSERT_TRUE(document->insert_rows("Data", 2, 2));
  document->save(output_path);

  EXPECT_TRUE(test::ExcelRulesCheck::violations(output_path).empty());
  auto book = xlsx::Workbook::open(output_path);
  auto data = book.read_sheet("Data", xlsx::ReadMode::Stored);
  EXPECT_EQ(stored(data, 1, 1), "top");
  EXPECT_EQ(stored(data, 3, 1), "");
  EXPECT_EQ(stored(data, 5, 1), "below");
  EXPECT_EQ(stored(data, 7, 1), "=SUM(A1:A6)");  // reaches across the new rows: grows
  // Unlike in a fill, a "$" does not hold a reference in place here. $A$1 stays because row 1 lies
  // above the new rows, while the absolute range of "Tail" moves to $A$5:$A$10.
  EXPECT_EQ(stored(book.read_sheet("Other", xlsx::ReadMode::Stored), 1, 1), "=Data!A5+Data!$A$1");
  EXPECT_NE(sheet_part_text(output_path, "xl/worksheets/sheet2.xml").find("location=\"Data!A5\""), std::string::npos);
  EXPECT_EQ(book.tables("Data").at(0).ref, "C5:D6");
  std::string tail;
  for (const auto& name : book.defined_names()) {
    if (name.name == "Tail") tail = name.refers_to;
  }
  EXPECT_EQ(tail, "Data!$A$5:$A$10");
  const std::string sheet = sheet_part_text(output_path, "xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find("<mergeCell ref=\"A8:B8\""), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("<hyperlink ref=\"A9\""), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("<conditionalFormatting sqref=\"A5:A10\""), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("sqref=\"A5:A6\""), std::string::npos) << sheet;
  // Only cells count: the last one is the link, moved from A7 to A9, although the conditional
  // format reaches A10.
  EXPECT_NE(sheet.find("<dimension ref=\"A1:D9\""), std::string::npos) << sheet;
}

// The chart sits on "Other" but draws from "Data", so inserting rows into one sheet has to rewrite
// a part that belongs to another.
TEST_F(EngineFill, ChartsOnOtherSheetsFollowInsertedRows) {
  write_rows_template(template_path, Blocker::Chart);
  auto document = open_document(template_path);
  ASSERT_TRUE(document->insert_rows("Data", 2, 2));
  document->save(output_path);
  EXPECT_TRUE(test::ExcelRulesCheck::violations(output_path).empty());
  EXPECT_NE(sheet_part_text(output_path, "xl/charts/chart1.xml").find("<c:f>Data!$A$5:$A$10</c:f>"), std::string::npos);
}

TEST_F(EngineFill, WhatWritingOverAnAreaWouldLoseIsNamed) {
  write_rows_template(template_path, Blocker::Chart);
  auto document = open_document(template_path);
  // An area and the text naming what would be lost there, empty if nothing would. Touching a part
  // is enough: C4:C9 meets only one column of the table, B6 is the covered half of the merged
  // pair, and E6 lies under a chart whose corner is at E5.
  struct Case {
    const char* sheet;
    xlsx::CellRange area;
    const char* lost;
  };
  const Case cases[] = {
      {"Data", {2, 1, 2, 4}, ""},
      {"Data", {3, 1, 3, 1}, "the cell A3"},
      {"Data", {4, 3, 9, 3}, "table 'Low'"},
      {"Data", {6, 2, 6, 2}, "the merged cells A6:B6"},
      {"Other", {6, 5, 6, 5}, "the chart 'Chart 1'"},
      {"Other", {6, 1, 6, 4}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(document->content_in(c.sheet, c.area), c.lost) << c.sheet << " " << xlsx::format_range(c.area);
  }
}

// The array formula fills E1:E3 as one block, so new rows at row 2 would split it. The insertion
// is refused with a message naming the obstacle.
TEST_F(EngineFill, RowsStayWhereTheyAreWhenNothingLiesBelowOrSomethingCannotFollow) {
  write_rows_template(template_path, Blocker::ArrayFormula);
  auto document = open_document(template_path);
  try {
    document->insert_rows("Data", 2, 2);
    ADD_FAILURE() << "the array formula keeps the rows together";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.engine_kind(), EngineErrorKind::InvalidOperation);
    EXPECT_EQ(std::string(e.what()),
              "The rows of sheet 'Data' from row 2 cannot move down: the array formula at E1:E3 reaches across row 2");
  }
  // "Other" has content in rows 1 and 2 only. With nothing to move from row 9 on, the result is
  // false and no error.
  EXPECT_FALSE(document->insert_rows("Other", 9, 2)) << "nothing below";
  EXPECT_THROW(document->insert_rows("Missing", 2, 2), EngineError);
  // The refused insertion must have changed nothing: "below" is still on row 3 and the sum still
  // ends at A4.
  document->save(output_path);
  auto data = xlsx::Workbook::open(output_path).read_sheet("Data", xlsx::ReadMode::Stored);
  EXPECT_EQ(stored(data, 3, 1), "below");
  EXPECT_EQ(stored(data, 5, 1), "=SUM(A1:A4)");
}

}  // namespace
}  // namespace ov::engine
