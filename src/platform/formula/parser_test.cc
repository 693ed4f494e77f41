// The forms of formula text as files store them, each read and evaluated.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "platform/formula/formula_test_support.h"
#include "platform/formula/function_library.h"
#include "platform/formula/package_model.h"
#include "platform/formula/workbook.h"

namespace ov::formula {
namespace {

using ov::test::shown_result;

TEST(FormulaText, EveryFormOfReferenceAndLiteralIsRead) {
  Workbook book;
  int s = book.add_sheet("Data");
  int quoted = book.add_sheet("It's 2024");
  for (int r = 1; r <= 3; ++r) book.set_value(s, r, 1, static_cast<double>(r));
  book.set_value(quoted, 1, 1, 7.0);
  book.set_value(s, 1, 16384, 5.0);  // XFD1
  auto functions = standard_functions();
  struct Case {
    const char* formula;
    const char* expected;
  };
  const Case cases[] = {
      {"=1+1", "2"},
      {"'It''s 2024'!A1*2", "14"},
      {"'it''S 2024'!$A$1", "7"},               // sheet names without case
      {"SUM(Data!A1:Data!A3)", "6"},            // a range between two qualified corners
      {"SUM( A1 , A2 )", "3"},                  // spaces around arguments are no intersection
      {"SUM(A1:A3 A2:A9)", "5"},
      {"SUM($A:$A)", "6"},
      {"SUM(Data!1:1)", "6"},
      {"SUM($1:$2)", "8"},
      {"SUM('It''s 2024'!$1:1)", "7"},
      {"XFD1", "5"},
      {"XFE1", "#NAME?"},                       // past the last column: a name, undefined
      {"\"a\"\"b\"", "\"a\"b\""},
      {"1E+2+.5", "100.5"},
      {"SUM({1,-2;3,4})", "6"},
      {"INDEX({1,\"x\";TRUE,#N/A},2,1)", "TRUE"},
      {"_xlfn.IFNA(#N/A,1)", "1"},
      {"_XLFN._xlws.sum(1,2)", "3"},            // the prefixes and the name in any case
      {"iferror(#n/a,true)", "TRUE"},           // error and boolean words in any case
      {"#REF!+1", "#REF!"},
      {"Gone!A1", "#REF!"},
      {"-(-(1))", "1"},
      {"2*-3", "-6"},
      {"10%%", "0.001"},
      {"1=1=TRUE", "TRUE"},
      {"\"a\"&\"b\"=\"AB\"", "TRUE"},
      {"SUM(A1:A3", "(no result)"},             // malformed: never guessed
      {"1+", "(no result)"},
      {"{1,2;3}", "(no result)"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown_result(book.evaluate(s, 10, 3, c.formula, functions)), c.expected) << c.formula;
  // Nesting far beyond Excel's is refused, not a stack overflow.
  EXPECT_EQ(shown_result(book.evaluate(s, 10, 3, std::string(100000, '(') + "1" + std::string(100000, ')'), functions)),
            "(no result)");
  EXPECT_EQ(shown_result(book.evaluate(s, 10, 3, std::string(100000, '-') + "1", functions)), "(no result)");
  std::string sum = "1";
  for (int i = 0; i < 4000; ++i) sum += "+1";
  EXPECT_EQ(shown_result(book.evaluate(s, 10, 3, sum, functions)), "4001");
  EXPECT_EQ(shown_result(book.evaluate(s, 10, 3, sum + sum, functions)), "(no result)") << "longer than Excel allows";
  EXPECT_EQ(shown_result(book.evaluate(s, 10, 3, std::string(60, '(') + "1" + std::string(60, ')'), functions)), "1");
}

TEST(FormulaText, AFormulaMovedDownKeepsItsAbsoluteParts) {
  Workbook book;
  int s = book.add_sheet("S");
  for (int r = 1; r <= 6; ++r) book.set_value(s, r, 1, static_cast<double>(r * 10));
  book.set_formula_down(s, 2, 2, 4, "A2+$A$1+A$1");  // B2:B5
  auto functions = standard_functions();
  book.calculate(functions);
  EXPECT_EQ(shown_result(book.result(s, 2, 2)), "40");
  EXPECT_EQ(shown_result(book.result(s, 5, 2)), "70");
  EXPECT_EQ(shown_result(book.result(s, 6, 2)), "(no result)");
}

// A sheet as a file stores it: a shared formula and its dependents, a
// single-cell array formula, a multi-cell array, a data table, a dynamic
// array (cm attribute), hidden rows under a filter and by hand.
TEST(FormulaText, AWorksheetsFormulasAreReadAsTheFileStoresThem) {
  pugi::xml_document sheet;
  ASSERT_TRUE(sheet.load_string(R"(<worksheet><sheetData>
    <row r="1"><c r="A1"><v>1</v></c><c r="B1"><f t="shared" ref="B1:B3" si="0">A1*2</f><v>0</v></c>
      <c r="C1"><f t="array" ref="C1">SUM(IF(ISNUMBER(A1:A3),A1:A3*10))</f></c><c r="D1"><f t="array" ref="D1:D2">A1:A2</f></c></row>
    <row r="2" hidden="1"><c r="A2" t="s"><v>0</v></c><c r="B2"><f t="shared" si="0"/></c></row>
    <row r="3" hidden="1"><c r="A3"><v>3</v></c><c r="B3"><f t="shared" si="0"/></c>
      <c r="E3"><f t="dataTable" ref="E3:E4" dt2D="0" dtr="0" r1="A1"/></c></row>
    <row r="5"><c r="A5" cm="1"><f>SORT(A1:A3)</f></c><c r="B5"><f>SUBTOTAL(109,A1:A3)</f></c>
      <c r="C5"><f>SUBTOTAL(9,A1:A3)</f></c><c r="D5"><f>A5</f></c></row>
    </sheetData><autoFilter ref="A1:A3"><filterColumn colId="0"/></autoFilter></worksheet>)"));
  // Row 2 lies in a filtered area: hidden by the filter; row 3 too.
  Workbook book;
  int s = book.add_sheet("S");
  load_worksheet(book, s, sheet.document_element(), {"two"});
  auto functions = standard_functions();
  book.calculate(functions);
  EXPECT_EQ(shown_result(book.result(s, 1, 2)), "2");
  EXPECT_EQ(shown_result(book.result(s, 2, 2)), "#VALUE!");  // "two"*2
  EXPECT_EQ(shown_result(book.result(s, 3, 2)), "6");
  EXPECT_EQ(shown_result(book.result(s, 1, 3)), "40");
  EXPECT_EQ(shown_result(book.result(s, 1, 4)), "(no result)");
  EXPECT_EQ(shown_result(book.result(s, 3, 5)), "(no result)");
  EXPECT_EQ(shown_result(book.result(s, 5, 1)), "(no result)");
  EXPECT_EQ(shown_result(book.result(s, 5, 2)), "1");
  EXPECT_EQ(shown_result(book.result(s, 5, 3)), "1") << "filtered rows are skipped by SUBTOTAL 9 too";
  EXPECT_EQ(shown_result(book.result(s, 5, 4)), "(no result)") << "it reads a dynamic array";
}

}  // namespace
}  // namespace ov::formula
