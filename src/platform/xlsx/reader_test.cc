/*
 * Builds small .xlsx packages in memory, reads them back through Workbook and compares sheets,
 * cells, names, tables and error texts with exact expectations. Most tests start from the default
 * PackageParts, replace or remove single parts, and call open(), which zips the parts and hands
 * the bytes to the reader. Cell tests usually swap only the rows of the sheet 'My data' and rely
 * on the shared strings and cell formats of the default package, which cells address by zero-based
 * index. Failure tests pass their action through error_of, which turns an XlsxError into its
 * message.
 */
#include "platform/xlsx/reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/testing/scratch_dir.h"
#include "platform/xlsx/zip_package.h"

namespace ov::xlsx {
namespace {

namespace fs = std::filesystem;

// A small hand-written package: every part can be replaced to show one fault.
struct PackageParts {
  // The order matters: the 1904 test takes the workbook part as entries[3], so a new default part
  // belongs after it.
  std::vector<ZipEntry> entries;

  // Cells in the tests depend on two zero-based lists here. Shared strings are 0 'plain', 1 rich
  // text with a phonetic run, 2 a single space, 3 escapes. Cell formats are 0 general, 1 built-in
  // date 14, 2 a custom date with time, 3 a number with the quoted word 'day', 4 built-in 2 with
  // two decimals. Inserting into either list shifts the indexes and breaks tests far from here.
  // The workbook lies at book/main.xml, so it can be found only through the relationships.
  PackageParts() {
    entries = {
        {"[Content_Types].xml", "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
        {"_rels/.rels",
         R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="book/main.xml"/>
</Relationships>)"},
        {"book/_rels/main.xml.rels",
         R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId7" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="sheets/data.xml"/>
<Relationship Id="rId8" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/book/sheets/first.xml"/>
<Relationship Id="rId9" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="strings.xml"/>
<Relationship Id="rId10" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>
</Relationships>)"},
        {"book/main.xml",
         R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
<sheets><sheet name="First" sheetId="2" r:id="rId8"/><sheet name="My data" sheetId="1" r:id="rId7"/></sheets>
<definedNames><definedName name="Total">'My data'!$A$1:$C$3</definedName>
<definedName name="_xlnm.Print_Area" localSheetId="0">First!$A$1:$B$2</definedName></definedNames>
</workbook>)"},
        {"book/strings.xml",
         R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<si><t>plain</t></si>
<si><r><rPr><b/></rPr><t>bold </t></r><r><t xml:space="preserve">and plain</t></r><rPh><t>ignored</t></rPh></si>
<si><t xml:space="preserve"> </t></si>
<si><t>line_x000D_break_x005F_x0041_</t></si>
</sst>)"},
        {"book/styles.xml",
         R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<numFmts><numFmt numFmtId="164" formatCode="dd/mm/yyyy\ hh:mm"/><numFmt numFmtId="165" formatCode="&quot;day&quot;\ 0.00"/></numFmts>
<cellXfs><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/><xf numFmtId="165"/><xf numFmtId="2"/></cellXfs>
</styleSheet>)"},
        {"book/sheets/first.xml", sheet_xml(R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)")},
        {"book/sheets/data.xml", sheet_xml("")},
    };
  }

  // The rows go in as they are, so special characters must already be escaped, as in A2&gt;1.
  static std::string sheet_xml(const std::string& rows, const std::string& extra = "") {
    return "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" + rows +
           "</sheetData>" + extra + "</worksheet>";
  }

  // Replaces the bytes of the part with exactly this name, or appends a new part. The comparison
  // is case-sensitive: a name that differs only in case adds a second part beside the first.
  // Returning the object lets calls be chained.
  PackageParts& set(const std::string& name, const std::string& bytes) {
    for (ZipEntry& entry : entries) {
      if (entry.name == name) {
        entry.bytes = bytes;
        return *this;
      }
    }
    entries.push_back({name, bytes});
    return *this;
  }
  // Removing a name that is not there changes nothing and raises no error, so a misspelt name
  // would leave the package whole.
  PackageParts& remove(const std::string& name) {
    std::erase_if(entries, [&](const ZipEntry& entry) { return entry.name == name; });
    return *this;
  }
  PackageParts& data_sheet(const std::string& rows) { return set("book/sheets/data.xml", sheet_xml(rows)); }

  // Zips the parts as they are at this moment; later changes to them do not reach the Workbook.
  // The name 'test.xlsx' is what the expected error messages quote.
  Workbook open() const { return Workbook::open_bytes(write_zip_bytes(entries), "test.xlsx"); }
};

// Only XlsxError is turned into text. Another exception escapes and fails the test, and an action
// that succeeds gives a marker that matches none of the expected messages.
std::string error_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const XlsxError& error) {
    return error.what();
  }
  return "(no error)";
}

TEST(XlsxReader, FindsSheetsInTabOrderThroughRelationships) {
  Workbook book = PackageParts().open();
  // The order comes from the sheets element. 'First' stands first there although it has the higher
  // sheetId and its relationship is listed second.
  EXPECT_EQ(book.sheet_names(), (std::vector<std::string>{"First", "My data"}));
  EXPECT_TRUE(book.has_sheet("My data"));
  EXPECT_FALSE(book.has_sheet("my data"));
  // 'First' is reached through rId8, whose target starts with a slash and so counts from the
  // package root. 'My data' has a target relative to the folder of the workbook part.
  SheetData first = book.read_sheet("First", ReadMode::Values);
  EXPECT_EQ(first.name, "First");
  ASSERT_EQ(first.max_row, 1);
  EXPECT_EQ(first.at(1, 1).text, "plain");
  EXPECT_FALSE(book.date1904());
}

TEST(XlsxReader, TypesEveryKindOfCell) {
  // The s attributes pick from the default cell formats: in row 4, A4 is a plain date, B4 and E4 a
  // date with time, C4 the quoted 'day' format and D4 two decimals. Cells without s use format 0.
  Workbook book = PackageParts()
                      .data_sheet(R"(
<row r="1"><c r="A1" t="s"><v>1</v></c><c r="B1" t="s"><v>2</v></c><c r="C1" t="s"><v>3</v></c></row>
<row r="2"><c r="A2" t="inlineStr"><is><r><t>in</t></r><r><t>line</t></r></is></c><c r="B2" t="e"><v>#N/A</v></c><c r="C2" t="b"><v>1</v></c><c r="D2" t="b"><v>0</v></c></row>
<row r="3"><c r="A3"><v>2</v></c><c r="B3"><v>2.5</v></c><c r="C3"><v>2.0</v></c><c r="D3"><v>1E-3</v></c><c r="E3"><v>-17</v></c><c r="F3"><v>123456789012345678901</v></c></row>
<row r="4"><c r="A4" s="1"><v>45292</v></c><c r="B4" s="2"><v>45292.75</v></c><c r="C4" s="3"><v>45292</v></c><c r="D4" s="4"><v>1.5</v></c><c r="E4" s="2"><v>-3</v></c></row>
<row r="5"><c r="A5" t="str"><f>"a"&amp;"b"</f><v>ab</v></c><c r="B5" t="d"><v>2024-03-01T08:30:00Z</v></c><c r="C5" s="1"><v>60</v></c><c r="D5" s="1"><v>59</v></c></row>
)")
                      .open();
  SheetData sheet = book.read_sheet("My data", ReadMode::Values);
  ASSERT_EQ(sheet.max_row, 5);
  ASSERT_EQ(sheet.max_col, 6);
  auto at = [&](int row, int col) -> const Cell& { return sheet.at(row, col); };
  struct Expect {
    int row, col;
    CellType type;
    std::string text;
  };
  // Runs of a rich string are joined and phonetic text is dropped. Escapes are decoded in one
  // pass: _x005F_ becomes an underscore, and the x0041_ after it stays as text instead of turning
  // into 'A'. For dates, 45292 is 2024-01-01 and the fraction .75 adds 18 hours. Serial 60 stands
  // for 29 February 1900, a day that never existed, so it gives 28 February just like serial 59.
  const Expect texts[] = {
      {1, 1, CellType::Text, "bold and plain"},
      {1, 2, CellType::Text, " "},
      {1, 3, CellType::Text, "line\rbreak_x0041_"},
      {2, 1, CellType::Text, "inline"},
      {2, 2, CellType::Error, "#N/A"},
      {4, 1, CellType::DateTime, "2024-01-01 00:00:00"},
      {4, 2, CellType::DateTime, "2024-01-01 18:00:00"},
      {5, 1, CellType::Text, "ab"},
      {5, 2, CellType::DateTime, "2024-03-01 08:30:00"},
      {5, 3, CellType::DateTime, "1900-02-28 00:00:00"},
      {5, 4, CellType::DateTime, "1900-02-28 00:00:00"},
  };
  for (const Expect& e : texts) {
    EXPECT_EQ(at(e.row, e.col).type, e.type) << e.row << "," << e.col;
    EXPECT_EQ(at(e.row, e.col).text, e.text) << e.row << "," << e.col;
  }
  EXPECT_EQ(at(2, 3).type, CellType::Boolean);
  EXPECT_TRUE(at(2, 3).boolean);
  EXPECT_FALSE(at(2, 4).boolean);
  EXPECT_EQ(at(3, 1).type, CellType::Whole);
  // The spelling of the stored number decides the type: '2' is whole, while '2.0' and '1E-3' are
  // fractions although 2.0 has an integral value.
  EXPECT_EQ(at(3, 1).whole, 2);
  EXPECT_EQ(at(3, 2).type, CellType::Fraction);
  EXPECT_EQ(at(3, 2).number, 2.5);
  EXPECT_EQ(at(3, 3).type, CellType::Fraction) << "a stored '2.0' keeps its fraction";
  EXPECT_EQ(at(3, 4).type, CellType::Fraction);
  EXPECT_EQ(at(3, 5).whole, -17);
  // The value is about 1.2e20, beyond the range of a 64-bit integer, so it is kept as a fraction
  // instead of overflowing.
  EXPECT_EQ(at(3, 6).type, CellType::Fraction) << "too large for a whole number";
  // A date cell carries its serial number beside the formatted text.
  EXPECT_EQ(at(4, 1).number, 45292);
  EXPECT_EQ(at(4, 3).type, CellType::Whole) << "quoted letters in a format do not make it a date";
  EXPECT_EQ(at(4, 4).type, CellType::Fraction);
  EXPECT_EQ(at(4, 5).type, CellType::Whole) << "a negative serial is no date";
  // Row 1 has cells only up to column C. Asking for a place without a cell gives an empty cell,
  // not an error.
  EXPECT_TRUE(at(1, 4).empty());
}

TEST(XlsxReader, ValuesAndStoredModesAndSharedFormulas) {
  PackageParts parts;
  // B1 defines shared formula 0 for B1:B3, while B2 and B3 carry only its index. Their text must
  // be derived from B1 by moving the relative references down by the row distance.
  parts.data_sheet(R"(
<row r="1"><c r="A1"><v>1</v></c><c r="B1"><f t="shared" ref="B1:B3" si="0">A1*2+$A$1+Sheet2!A1</f><v>4</v></c><c r="C1"><f>SUM(A1:A3)</f><v>6</v></c></row>
<row r="2"><c r="A2"><v>2</v></c><c r="B2"><f t="shared" si="0"/><v>5</v></c><c r="C2" t="str"><f>IF(A2&gt;1,"A2","no")</f><v>A2</v></c></row>
<row r="3"><c r="A3"><v>3</v></c><c r="B3"><f t="shared" si="0"/><v>7</v></c><c r="C3"><f>NOW()</f></c></row>
)");
  Workbook book = parts.open();
  SheetData values = book.read_sheet("My data", ReadMode::Values);
  SheetData stored = book.read_sheet("My data", ReadMode::Stored);
  EXPECT_EQ(values.at(2, 2).type, CellType::Whole);
  EXPECT_EQ(values.at(2, 2).whole, 5);
  EXPECT_EQ(values.at(2, 3).text, "A2");
  EXPECT_TRUE(values.at(3, 3).empty()) << "a formula never computed has no value";
  EXPECT_EQ(values.max_col, 3) << "but it is part of the used area";

  // Row by row, A1 becomes A2 and A3, also behind the sheet prefix in Sheet2!A1, while the
  // absolute $A$1 stays. Column A holds plain numbers, so its entries are null and the inner loop
  // starts at 1 to skip them.
  const char* expected[3][3] = {
      {nullptr, "=A1*2+$A$1+Sheet2!A1", "=SUM(A1:A3)"},
      {nullptr, "=A2*2+$A$1+Sheet2!A2", "=IF(A2>1,\"A2\",\"no\")"},
      {nullptr, "=A3*2+$A$1+Sheet2!A3", "=NOW()"},
  };
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(stored.at(r + 1, 1).type, CellType::Whole);
    EXPECT_FALSE(stored.at(r + 1, 1).is_formula);
    for (int c = 1; c < 3; ++c) {
      EXPECT_TRUE(stored.at(r + 1, c + 1).is_formula) << r << "," << c;
      // In Stored mode a formula cell is text with a leading equals sign, whatever its cached
      // result; is_formula tells it apart from ordinary text that starts the same way.
      EXPECT_EQ(stored.at(r + 1, c + 1).type, CellType::Text);
      EXPECT_EQ(stored.at(r + 1, c + 1).text, expected[r][c]);
    }
  }
}

TEST(XlsxReader, UsedAreaCountsOnlyCellsWithContent) {
  SheetData sheet = PackageParts()
                        .data_sheet(R"(<row r="2" s="3"><c r="B2"><v>1</v></c><c r="H2" s="1"/></row>
<row r="3"><c r="C3" t="s"><v>0</v></c></row><row r="9"><c r="Z9" s="2"/></row>)")
                        .open()
                        .read_sheet("My data", ReadMode::Values);
  // The values in B2 and C3 set the area to 3 by 3. H2 and Z9 have a style but no value; counting
  // them would give 9 rows and 26 columns.
  EXPECT_EQ(sheet.max_row, 3);
  EXPECT_EQ(sheet.max_col, 3);
  ASSERT_EQ(sheet.rows.size(), 2u) << "only the rows that hold a cell";
  EXPECT_EQ(sheet.rows[0].number, 2);
  EXPECT_EQ(sheet.rows[0].cells.size(), 1u) << "formatting alone is no cell";
  // row() gives a null pointer for a row without cells, so callers must check it, while at() can
  // be called for the same place and gives an empty cell.
  EXPECT_EQ(sheet.row(1), nullptr);
  EXPECT_TRUE(sheet.at(1, 1).empty());
  EXPECT_EQ(sheet.at(2, 2).whole, 1);

  // The default 'My data' has an empty sheetData element. A sheet without cells is a valid result
  // with a 0 by 0 area, not an error.
  SheetData empty = PackageParts().open().read_sheet("My data", ReadMode::Values);
  EXPECT_EQ(empty.max_row, 0);
  EXPECT_EQ(empty.max_col, 0);
  EXPECT_TRUE(empty.rows.empty());
}

// A sheet costs its cells, not its used area: one stray value at the last
// cell of the sheet is read like any other.
TEST(XlsxReader, AStrayValueAtTheLastCellIsReadNotRefused) {
  SheetData sheet = PackageParts()
                        .data_sheet(R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1"><v>2</v></c></row>
<row r="1048576"><c r="XFD1048576"><v>7</v></c></row>)")
                        .open()
                        .read_sheet("My data", ReadMode::Values);
  EXPECT_EQ(sheet.max_row, 1048576);
  // Column letters count in base 26 with A as 1: XFD is 24 * 676 + 6 * 26 + 4 = 16384.
  EXPECT_EQ(sheet.max_col, 16384);
  // Two stored rows for an area of over a million show that the gap is not filled; lookups inside
  // it still answer, with an empty cell or a null row.
  ASSERT_EQ(sheet.rows.size(), 2u);
  EXPECT_EQ(sheet.rows[0].cells.size(), 2u);
  EXPECT_EQ(sheet.at(1, 1).text, "plain");
  EXPECT_EQ(sheet.at(1048576, 16384).whole, 7);
  EXPECT_TRUE(sheet.at(500000, 3).empty());
  EXPECT_EQ(sheet.row(2), nullptr);
}

TEST(XlsxReader, RowsAndCellsOutOfOrderComeBackInOrderAndTheLastWriteWins) {
  // Row 3 appears twice. The second appearance is merged into the first: A3 survives, C3 changes
  // from 3 to 9, and the row is still listed once, after row 1.
  SheetData sheet = PackageParts()
                        .data_sheet(R"(<row r="3"><c r="C3"><v>3</v></c><c r="A3"><v>1</v></c></row>
<row r="1"><c r="B1"><v>5</v></c></row><row r="3"><c r="C3"><v>9</v></c></row>)")
                        .open()
                        .read_sheet("My data", ReadMode::Values);
  ASSERT_EQ(sheet.rows.size(), 2u);
  EXPECT_EQ(sheet.rows[0].number, 1);
  ASSERT_EQ(sheet.rows[1].cells.size(), 2u);
  EXPECT_EQ(sheet.rows[1].cells[0].col, 1);
  EXPECT_EQ(sheet.at(3, 3).whole, 9);
}

// What other producers write and Excel opens: read, not refused.
TEST(XlsxReader, ToleratesWhatOtherProducersWrite) {
  struct Case {
    const char* what;
    const char* cell_xml;
    CellType type;
    const char* text;
  };
  // Each entry is one cell at A1. A time without a date is placed on 1899-12-30, day zero of the
  // serial count, and half seconds are dropped from the text. Durations count days: 1.5 days is
  // 36:00:00, and 0.0625 days is 90 minutes, written as 1:30:00 even though its format shows
  // minutes and seconds. An escape needs exactly four hex digits between _x and the closing
  // underscore; otherwise the characters stay as they are.
  const Case cases[] = {
      {"empty shared-string value", R"(<c r="A1" t="s"><v/></c>)", CellType::Empty, ""},
      {"blank shared-string value", R"(<c r="A1" t="s"><v> </v></c>)", CellType::Empty, ""},
      {"ISO time of day", R"(<c r="A1" t="d"><v>10:30:00</v></c>)", CellType::DateTime, "1899-12-30 10:30:00"},
      {"ISO time of day after T", R"(<c r="A1" t="d"><v>T10:30:15.5</v></c>)", CellType::DateTime,
       "1899-12-30 10:30:15"},
      {"built-in elapsed time", R"(<c r="A1" s="5"><v>1.5</v></c>)", CellType::Duration, "36:00:00"},
      {"custom elapsed time", R"(<c r="A1" s="6"><v>0.0625</v></c>)", CellType::Duration, "1:30:00"},
      {"text that looks like an escape", R"(<c r="A1" t="inlineStr"><is><t>_x005F_x0041_</t></is></c>)",
       CellType::Text, "_x0041_"},
      {"escapes of one to three UTF-8 bytes, in either case",
       R"(<c r="A1" t="inlineStr"><is><t>_x0041__x00e9__x20AC__xfffd_</t></is></c>)", CellType::Text, "Aé€\uFFFD"},
      {"no escape without four hex digits", R"(<c r="A1" t="inlineStr"><is><t>_x00G1__x041_</t></is></c>)",
       CellType::Text, "_x00G1__x041_"},
      {"DEL as it is", "<c r=\"A1\" t=\"inlineStr\"><is><t>a\x7F</t></is></c>", CellType::Text, "a\x7F"},
  };
  for (const Case& c : cases) {
    PackageParts parts;
    // Replaces the default formats so that index 5 is built-in 46, an elapsed time, and index 6
    // the custom [mm]:ss. The first five entries only hold the places before them.
    parts.set("book/styles.xml", R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<numFmts><numFmt numFmtId="170" formatCode="[mm]:ss"/></numFmts>
<cellXfs><xf numFmtId="0"/><xf numFmtId="0"/><xf numFmtId="0"/><xf numFmtId="0"/><xf numFmtId="0"/><xf numFmtId="46"/><xf numFmtId="170"/></cellXfs>
</styleSheet>)");
    SheetData sheet =
        parts.data_sheet(std::string("<row r=\"1\">") + c.cell_xml + "</row>").open().read_sheet("My data", ReadMode::Values);
    EXPECT_EQ(sheet.at(1, 1).type, c.type) << c.what;
    EXPECT_EQ(sheet.at(1, 1).text, c.text) << c.what;
  }
}

// Cell formats offered in mc:AlternateContent count once each: the choice
// that needs only SpreadsheetML, else the fallback.
TEST(XlsxReader, CellFormatsInsideAlternateContentAreRead) {
  // Only the opening tag, reused for the three blocks below; each block closes it itself.
  const std::string mc = R"(<mc:AlternateContent xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006">)";
  PackageParts parts;
  // Requires names a namespace prefix: x is bound to SpreadsheetML here, hs to something else. The
  // resulting list is 0 general, 1 date 14 from the first fallback, 2 date and time 22 from the
  // second choice, then nothing from the third block, and 3 the two-decimal format. Taking both
  // branches of a block, or none where one applies, would shift the later indexes and give cells
  // the wrong type.
  parts.set("book/styles.xml",
            R"(<x:styleSheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:hs="urn:other"><x:cellXfs><x:xf numFmtId="0"/>)" +
                mc + R"(<mc:Choice Requires="hs"><x:xf numFmtId="0" hs:extension="1"/></mc:Choice><mc:Fallback><x:xf numFmtId="14"/></mc:Fallback></mc:AlternateContent>)" +
                mc + R"(<mc:Choice Requires="x"><x:xf numFmtId="22"/></mc:Choice><mc:Fallback><x:xf numFmtId="0"/></mc:Fallback></mc:AlternateContent>)" +
                mc + R"(<mc:Choice Requires="hs"><x:xf numFmtId="14"/></mc:Choice></mc:AlternateContent>)" +
                R"(<x:xf numFmtId="2"/></x:cellXfs></x:styleSheet>)");
  SheetData sheet = parts
                        .data_sheet(R"(<row r="1"><c r="A1" s="1"><v>45000</v></c><c r="B1" s="2"><v>45000.5</v></c>)"
                                    R"(<c r="C1" s="3"><v>2.5</v></c></row>)")
                        .open()
                        .read_sheet("My data", ReadMode::Values);
  EXPECT_EQ(sheet.at(1, 1).text, "2023-03-15 00:00:00") << "the fallback of a choice that needs an extension";
  EXPECT_EQ(sheet.at(1, 2).text, "2023-03-15 12:00:00") << "the choice that needs only SpreadsheetML";
  // Were the third block counted, index 3 would be its date format and 2.5 would come back as a
  // date.
  EXPECT_EQ(sheet.at(1, 3).type, CellType::Fraction) << "a choice without fallback is no format";
}

TEST(XlsxReader, CellsWithoutReferencesFollowOnePerColumn) {
  // Without r attributes, rows count up from 1 and cells from column A. An explicit reference
  // moves the position: after C2 the next cell without one lands in D2, hence four columns.
  SheetData sheet = PackageParts()
                        .data_sheet(R"(<row><c><v>1</v></c><c><v>2</v></c></row><row><c r="C2"><v>3</v></c><c><v>4</v></c></row>)")
                        .open()
                        .read_sheet("My data", ReadMode::Values);
  ASSERT_EQ(sheet.max_row, 2);
  ASSERT_EQ(sheet.max_col, 4);
  EXPECT_EQ(sheet.at(1, 2).whole, 2);
  EXPECT_EQ(sheet.at(2, 4).whole, 4);
}

TEST(XlsxReader, HonoursThe1904DateSystem) {
  PackageParts parts;
  // Works on the text of the default workbook part, found by its position in the list. The 8 in
  // the next statement is the length of '<sheets>', so the tag is replaced by the property
  // followed by itself.
  std::string workbook = parts.entries[3].bytes;
  workbook.replace(workbook.find("<sheets>"), 8, "<workbookPr date1904=\"1\"/><sheets>");
  Workbook book = parts.set("book/main.xml", workbook).data_sheet(R"(<row r="1"><c r="A1" s="1"><v>0</v></c><c r="B1" s="2"><v>43830.5</v></c></row>)").open();
  EXPECT_TRUE(book.date1904());
  SheetData sheet = book.read_sheet("My data", ReadMode::Values);
  EXPECT_EQ(sheet.at(1, 1).text, "1904-01-01 00:00:00");
  // Serials of the 1904 system are shifted by 1462 days to the usual count, so number means the
  // same in both kinds of workbook. For B1, 43830.5 + 1462 = 45292.5, which is noon on 2024-01-01.
  EXPECT_EQ(sheet.at(1, 1).number, 1462);
  EXPECT_EQ(sheet.at(1, 2).text, "2024-01-01 12:00:00");
}

TEST(XlsxReader, DefinedNamesAndTables) {
  PackageParts parts;
  // Targets are relative to the folder of the sheet, so ../tables/t1.xml means book/tables/t1.xml,
  // and %20 must be decoded to find the part 't 2.xml'. The external hyperlink has to be passed
  // over, as it is no table and names no part.
  parts.set("book/sheets/_rels/data.xml.rels",
            R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/table" Target="../tables/t1.xml"/>
<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/table" Target="../tables/t%202.xml"/>
<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" Target="https://example.org" TargetMode="External"/>
</Relationships>)");
  parts.set("book/tables/t1.xml", R"(<table xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" id="1" name="Table1" displayName="Inclusions" ref="A1:D5" totalsRowCount="1"/>)");
  parts.set("book/tables/t 2.xml", R"(<x:table xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main" id="2" name="Bare" ref="F1:F3" headerRowCount="0"/>)");
  Workbook book = parts.open();
  auto names = book.defined_names();
  // The default workbook also defines a print area with a localSheetId, which ties it to one
  // sheet.
  ASSERT_EQ(names.size(), 1u) << "sheet-scoped names are left out";
  EXPECT_EQ(names[0].name, "Total");
  EXPECT_EQ(names[0].refers_to, "'My data'!$A$1:$C$3");

  auto tables = book.tables("My data");
  ASSERT_EQ(tables.size(), 2u);
  // displayName wins over name when both are given; the second table has only name, which is then
  // used.
  EXPECT_EQ(tables[0].name, "Inclusions");
  EXPECT_EQ(tables[0].ref, "A1:D5");
  // The first table does not state headerRowCount, which then counts as 1. The second states 0,
  // and that must not be mistaken for an absent value.
  EXPECT_EQ(tables[0].header_row_count, 1);
  EXPECT_EQ(tables[0].totals_row_count, 1);
  EXPECT_EQ(tables[1].name, "Bare");
  EXPECT_EQ(tables[1].header_row_count, 0);
  // 'First' has no relationships part of its own; that means no tables, not a damaged file.
  EXPECT_TRUE(book.tables("First").empty());
}

TEST(XlsxReader, ReadsPrefixedElementsAndCaseMismatchedPartNames) {
  PackageParts parts;
  // Without this removal, the set below would add a second part, and the relationship would still
  // find the original one by its exact name. With it, sheets/data.xml can only match
  // Sheets/Data.xml by ignoring case.
  parts.remove("book/sheets/data.xml");
  parts.set("book/Sheets/Data.xml", R"(<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:sheetData>
<x:row r="1"><x:c r="A1" t="inlineStr"><x:is><x:t>prefixed</x:t></x:is></x:c></x:row></x:sheetData></x:worksheet>)");
  SheetData sheet = parts.open().read_sheet("My data", ReadMode::Values);
  ASSERT_EQ(sheet.max_row, 1);
  EXPECT_EQ(sheet.at(1, 1).text, "prefixed");
}

TEST(XlsxReader, FailuresAreClearAndNameTheFile) {
  struct Case {
    const char* what;
    std::function<void(PackageParts&)> change;
    const char* sheet;  // read this sheet after opening (nullptr: opening fails)
    std::string message;
  };
  // Messages are compared in full, so rewording one in the reader means changing it here. Byte 20
  // in the malformed workbook is where the name in the closing tag starts: 10 bytes for the first
  // tag, 8 for the second, 2 for the '</'. The DOCTYPE case fails on opening, so shared strings
  // are parsed before any sheet is asked for. '1,5' is refused as a whole instead of being read as
  // 1, and XFE is the first column past the last valid one, XFD.
  const Case cases[] = {
      {"no package relationships", [](PackageParts& p) { p.remove("_rels/.rels"); }, nullptr,
       "Cannot read 'test.xlsx': the part '_rels/.rels' is missing (not an .xlsx workbook?)"},
      {"no workbook part", [](PackageParts& p) { p.remove("book/main.xml"); }, nullptr,
       "Cannot read 'test.xlsx': the part 'book/main.xml' is missing"},
      {"malformed workbook", [](PackageParts& p) { p.set("book/main.xml", "<workbook><sheets></workbook>"); },
       nullptr, "Cannot read 'test.xlsx': the part 'book/main.xml' is not well-formed XML (Start-end tags mismatch at byte 20)"},
      {"doctype", [](PackageParts& p) {
         p.set("book/strings.xml", "<!DOCTYPE sst [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><sst><si><t>&x;</t></si></sst>");
       }, nullptr, "Cannot read 'test.xlsx': the part 'book/strings.xml' holds a DOCTYPE declaration, which is refused"},
      {"missing sheet part", [](PackageParts& p) { p.remove("book/sheets/data.xml"); }, "My data",
       "Cannot read 'test.xlsx': the part 'book/sheets/data.xml' is missing"},
      {"unknown sheet", [](PackageParts&) {}, "Nope", "Cannot read sheet 'Nope' of 'test.xlsx': the workbook has no such sheet"},
      {"bad shared string index", [](PackageParts& p) { p.data_sheet(R"(<row r="1"><c r="A1" t="s"><v>99</v></c></row>)"); },
       "My data", "Cannot read sheet 'My data' of 'test.xlsx': cell A1 refers to a missing shared string '99'"},
      {"bad number", [](PackageParts& p) { p.data_sheet(R"(<row r="1"><c r="B1"><v>1,5</v></c></row>)"); }, "My data",
       "Cannot read sheet 'My data' of 'test.xlsx': cell B1 holds a bad number '1,5'"},
      {"bad reference", [](PackageParts& p) { p.data_sheet(R"(<row r="1"><c r="XFE1"><v>1</v></c></row>)"); }, "My data",
       "Cannot read sheet 'My data' of 'test.xlsx': bad cell reference 'XFE1'"},
  };
  for (const Case& c : cases) {
    // Each case damages a fresh default package, so the changes do not add up.
    PackageParts parts;
    c.change(parts);
    std::string message = error_of([&] {
      // Opening and reading share one action because a case may fail at either step; a null sheet
      // skips the read.
      Workbook book = parts.open();
      if (c.sheet) book.read_sheet(c.sheet, ReadMode::Values);
    });
    EXPECT_EQ(message, c.message) << c.what;
  }
}

TEST(XlsxReader, OpeningAFileNamesIt) {
  // Must stay alive for the whole test, since dir is only a reference obtained from it.
  test::ScratchDir scratch;
  const fs::path& dir = scratch.path();
  std::string file = (dir / "book.xlsx").string();
  write_zip_file(file, PackageParts().entries);
  EXPECT_EQ(Workbook::open(file).path(), file);
  EXPECT_EQ(error_of([&] { Workbook::open((dir / "none.xlsx").string()); }),
            "Cannot open '" + (dir / "none.xlsx").string() + "': the file does not exist");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the reader opens it.
  std::ofstream(dir / "text.xlsx") << "a,b,c\n";
  EXPECT_EQ(error_of([&] { Workbook::open((dir / "text.xlsx").string()); }),
            "Cannot open '" + (dir / "text.xlsx").string() + "': it is not a zip archive (an .xlsx workbook is one)");
}

}  // namespace
}  // namespace ov::xlsx
