#include <gtest/gtest.h>

#include <cmath>

#include "platform/formula/formula_test_support.h"
#include "platform/formula/function_library.h"
#include "platform/formula/workbook.h"

namespace ov::formula {
namespace {

using ov::test::shown_result;

// A sheet "Data" with numbers, texts, booleans, a blank and an error, and a
// second sheet "My Sheet".
class EvaluatorTest : public ::testing::Test {
 protected:
  EvaluatorTest() {
    data_ = book_.add_sheet("Data");
    other_ = book_.add_sheet("My Sheet");
    // A1:A5 = 1, 2, 3, 4, 5; B1:B5 = "a", "B", TRUE, (blank), #N/A
    for (int r = 1; r <= 5; ++r) book_.set_value(data_, r, 1, static_cast<double>(r));
    book_.set_value(data_, 1, 2, std::string("a"));
    book_.set_value(data_, 2, 2, std::string("B"));
    book_.set_value(data_, 3, 2, true);
    book_.set_value(data_, 5, 2, Error::kNA);
    book_.set_value(data_, 1, 3, std::string("12"));  // C1: a number as text
    book_.set_value(other_, 1, 1, 100.0);
    book_.add_name("Numbers", "Data!$A$1:$A$5");
    book_.add_name("Local", "Data!$A$1", other_);
  }

  std::string eval(std::string_view formula, int row = 10, int col = 10) {
    return shown_result(book_.evaluate(data_, row, col, formula, functions_));
  }

  FunctionRegistry functions_ = standard_functions();
  Workbook book_;
  int data_ = 0;
  int other_ = 0;
};

TEST_F(EvaluatorTest, OperatorsFollowExcelPrecedenceAndCoercions) {
  struct Case {
    const char* formula;
    const char* expected;
  };
  const Case cases[] = {
      {"1+2*3", "7"},
      {"-2^2", "4"},          // negation binds tighter than ^
      {"2^3^2", "64"},        // ^ is left-associative
      {"50%*2", "1"},
      {"1+\"2\"", "3"},       // text that reads as a number
      {"\"a\"+1", "#VALUE!"},
      {"TRUE+TRUE", "2"},
      {"\"x\"&15&TRUE", "\"x15TRUE\""},
      {"\"x\"&1.5", "(no result)"},        // "x1,5" to French Excel: not guessed
      {"1/0", "#DIV/0!"},
      {"#N/A+1/0", "#N/A"},   // the left error wins
      {"\"abc\"=\"ABC\"", "TRUE"},
      {"1<\"a\"", "TRUE"},    // numbers < texts < booleans
      {"\"z\"<FALSE", "TRUE"},
      {"\"abc 2\"<\"ABD\"", "TRUE"},
      {"\"été\"<\"zoo\"", "(no result)"},  // Excel's collation puts é beside e: not guessed
      {"\"a-b\">\"ab\"", "(no result)"},   // nor hyphens, which it ignores
      {"\"été\"=\"ÉTÉ\"", "TRUE"},         // equality is always decided
      {"\"été\"<>\"zoo\"", "TRUE"},
      {"0.1+0.2=0.3", "TRUE"},
      {"0.5-0.4-0.1", "0"},                  // a last sum next to zero is zero
      {"1*(0.5-0.4-0.1)", "-2.77555756156289e-17"},  // not when it is not the last operation
      {"0.1+0.2", "0.3"},
      {"D1=0", "TRUE"},       // a blank is 0 beside a number
      {"D1=\"\"", "TRUE"},    // and "" beside a text
      {"D1", "0"},            // a formula reading a blank shows 0
      {"C1*2", "24"},
      {"1e3+\" 2 \"", "1002"},
      {"\"$1,000\"*1", "(no result)"},       // its number depends on Excel's language
      {"\"09/07/2025\"+0", "(no result)"},   // 9 July to French Excel, 7 September to English
      {"-\"(5)\"", "5"},
      {"\"2024-03-15\"+0", "45366"},
      {"\"12:00\"*2", "1"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.formula), c.expected) << c.formula;
}

TEST_F(EvaluatorTest, ReferencesRangesAndReferenceOperators) {
  struct Case {
    const char* formula;
    const char* expected;
  };
  const Case cases[] = {
      {"SUM(A1:A5)", "15"},
      {"SUM(A:A)", "15"},
      {"SUM(1:2)", "3"},
      {"SUM($A$2:A3)", "5"},
      {"'My Sheet'!A1+1", "101"},
      {"SUM(Numbers)", "15"},
      {"Local", "#NAME?"},                   // sheet-scoped to My Sheet
      {"'My Sheet'!Local", "1"},
      {"SUM(A1:B5 A3:C3)", "3"},             // intersection: A3:B3
      {"SUM(A1:A2 B4:B5)", "#NULL!"},
      {"SUM((A1,A3,A5))", "9"},              // union
      {"COUNT((A1:A2,B1:B5))", "2"},
      {"SUM(A1:INDEX(A1:A5,3))", "6"},       // a range up to a computed reference
      {"Nowhere!A1", "#REF!"},
      {"SUM(A1:A5*2)", "#VALUE!"},           // implicit intersection outside array formulas
      {"SUMPRODUCT(A1:A5*2)", "30"},         // SUMPRODUCT evaluates its arguments as arrays
      {"SUMPRODUCT((A1:A5>2)*A1:A5)", "12"},
      {"SUMPRODUCT({1,2;3,4},{1,1;1,1})", "10"},
      {"SUM({1,2,3})", "6"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.formula), c.expected) << c.formula;
  // Implicit intersection: a column reference read in row 3.
  EXPECT_EQ(eval("A1:A5*10", 3, 10), "30");
  EXPECT_EQ(eval("A1:A5*10", 9, 10), "#VALUE!");
}

TEST_F(EvaluatorTest, AggregatesReadReferencesAndDirectValuesDifferently) {
  struct Case {
    const char* formula;
    const char* expected;
  };
  const Case cases[] = {
      {"SUM(B1:B3)", "0"},          // texts and booleans in references are skipped
      {"SUM(\"3\",TRUE)", "4"},     // given directly they count
      {"SUM(\"x\")", "#VALUE!"},
      {"SUM(B1:B5)", "#N/A"},
      {"COUNT(A1:C5)", "5"},
      {"COUNT(1,\"2\",\"x\",TRUE)", "3"},
      {"COUNTA(A1:C5)", "10"},
      {"COUNTBLANK(A1:B5)", "1"},
      {"COUNTBLANK(D:D)", "1048576"},
      {"AVERAGE(A1:A5)", "3"},
      {"AVERAGE(B1:B3)", "#DIV/0!"},
      {"MIN(A1:A5,-1)", "-1"},
      {"MAX(B1:B3)", "0"},
      {"ROUND(2.675,2)", "2.68"},
      {"ROUND(-2.5,0)", "-3"},
      {"ROUND(1234.5,-2)", "1200"},
      {"ROUNDUP(1.201,2)", "1.21"},
      {"ROUNDDOWN(-1.99,1)", "-1.9"},
      {"INT(-1.5)", "-2"},
      {"TRUNC(-1.59,1)", "-1.5"},
      {"MOD(-3,2)", "1"},
      {"MOD(3,0)", "#DIV/0!"},
      {"SQRT(-1)", "#NUM!"},
      {"POWER(2,0.5)^2", "2"},
      {"SIGN(-4)+ABS(-4)", "3"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.formula), c.expected) << c.formula;
}

TEST_F(EvaluatorTest, LogicalAndInformationFunctions) {
  struct Case {
    const char* formula;
    const char* expected;
  };
  const Case cases[] = {
      {"IF(A1>0,\"yes\",\"no\")", "\"yes\""},
      {"IF(FALSE,1)", "FALSE"},
      {"IF(TRUE,,1)", "0"},
      {"IF(\"x\",1,2)", "#VALUE!"},
      {"IF(B5,1,2)", "#N/A"},
      {"IF(TRUE,1,1/0)", "1"},
      {"SUM(IF(TRUE,A1:A5,0))", "15"},   // IF passes a reference on
      {"IFERROR(1/0,\"caught\")", "\"caught\""},
      {"IFERROR(5,0)", "5"},
      {"IFNA(B5,\"none\")", "\"none\""},
      {"IFNA(1/0,\"none\")", "#DIV/0!"},
      {"IFS(A1>1,\"a\",A2>1,\"b\")", "\"b\""},
      {"IFS(FALSE,1)", "#N/A"},
      {"SWITCH(2,1,\"one\",2,\"two\")", "\"two\""},
      {"SWITCH(\"2\",2,\"two\",\"other\")", "\"other\""},
      {"AND(A1:A5)", "TRUE"},
      {"AND(TRUE,0)", "FALSE"},
      {"OR(B1:B2)", "#VALUE!"},        // no boolean among texts
      {"XOR(TRUE,TRUE,TRUE)", "TRUE"},
      {"NOT(0)", "TRUE"},
      {"TRUE()", "TRUE"},
      {"CHOOSE(2,\"a\",\"b\",\"c\")", "\"b\""},
      {"CHOOSE(4,\"a\",\"b\",\"c\")", "#VALUE!"},
      {"SUM(CHOOSE(1,A1:A2,A3))", "3"},
      {"ISBLANK(B4)", "TRUE"},
      {"ISBLANK(\"\")", "FALSE"},
      {"ISNUMBER(C1)", "FALSE"},
      {"ISTEXT(C1)", "TRUE"},
      {"ISLOGICAL(B3)", "TRUE"},
      {"ISERROR(B5)", "TRUE"},
      {"ISERR(B5)", "FALSE"},
      {"ISNA(NA())", "TRUE"},
      {"N(TRUE)+N(\"7\")", "1"},
      {"ROW()", "10"},
      {"COLUMN(C7)", "3"},
      {"ROWS(A1:C4)*COLUMNS(A1:C4)", "12"},
      {"ROWS({1,2;3,4})", "2"},
      {"INDEX(A1:A5,4)", "4"},
      {"INDEX(A1:C5,2,2)", "\"B\""},
      {"SUM(INDEX(A1:B5,0,1))", "15"},
      {"INDEX(A1:A5,6)", "#REF!"},
      {"INDEX({1,2;3,4},2,1)", "3"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.formula), c.expected) << c.formula;
}

TEST_F(EvaluatorTest, ArrayFormulasAndArrayArguments) {
  // Arrays at scalar parameters are evaluated element by element.
  EXPECT_EQ(eval("SUM(ABS({-1,-2,3}))"), "6");
  EXPECT_EQ(eval("SUM(IF({TRUE,FALSE,TRUE},{1,2,3},10))"), "14");
  EXPECT_EQ(eval("SUM({1,2}+{10;20})"), "66");  // a row and a column broadcast to 2 x 2
  EXPECT_EQ(eval("SUM({1,2,3}+{1,2})"), "#N/A");
  book_.set_array_formula(data_, 7, 1, "SUM(IF(A1:A5>2,A1:A5))");
  book_.set_array_formula(data_, 8, 1, "SUM(ROW(A1:A3))");
  book_.set_formula(data_, 9, 1, "SUM(ROW(A1:A3))");
  book_.calculate(functions_);
  EXPECT_EQ(shown_result(book_.result(data_, 7, 1)), "12");
  EXPECT_EQ(shown_result(book_.result(data_, 8, 1)), "6");
  EXPECT_EQ(shown_result(book_.result(data_, 9, 1)), "1");
}

TEST_F(EvaluatorTest, CellsAreCalculatedInDependencyOrderAcrossSheets) {
  // Written in the reverse of the order they must be calculated in.
  book_.set_formula(other_, 3, 1, "A2*2");
  book_.set_formula(other_, 2, 1, "Data!E1+1");
  book_.set_formula(data_, 1, 5, "SUM(A:A)");
  // A chain 5,000 cells deep.
  const int depth = 5000;
  for (int r = 2; r <= depth; ++r) book_.set_formula(other_, r, 3, "C" + std::to_string(r - 1) + "+1");
  book_.set_value(other_, 1, 3, 1.0);
  book_.calculate(functions_);
  EXPECT_EQ(shown_result(book_.result(other_, 3, 1)), "32");
  EXPECT_EQ(shown_result(book_.result(other_, depth, 3)), std::to_string(depth));
  EXPECT_EQ(book_.result_count(), book_.formula_count());
}

// A running total filled down: each row's sum as SUM adds it, the first
// error of the rows above included, whatever path computes it.
TEST(RunningTotals, EachRowSumsTheRowsAbove) {
  Workbook book;
  const int s = book.add_sheet("S");
  const int rows = 300;
  for (int r = 1; r <= rows; ++r) {
    if (r == 7) book.set_value(s, r, 1, std::string("text"));
    else if (r == 250) book.set_value(s, r, 1, Error::kDiv0);
    else book.set_value(s, r, 1, r * 0.1);
  }
  book.set_formula_down(s, 1, 2, rows, "SUM($A$1:A1)");
  book.set_formula_down(s, 1, 3, rows, "SUM($A$1:A1,0)");  // another path, no shortcut
  book.set_formula_down(s, 1, 4, rows - 99, "SUM(A1:A100)");  // a sliding window
  book.set_formula_down(s, 1, 5, rows - 99, "SUM(A1:A100,0)");
  book.calculate(standard_functions());
  for (int r = 1; r <= rows; ++r) {
    auto quick = book.result(s, r, 2);
    auto plain = book.result(s, r, 3);
    ASSERT_TRUE(quick && plain) << r;
    EXPECT_EQ(*quick, *plain) << "row " << r;
  }
  for (int r = 1; r <= rows - 99; ++r) EXPECT_EQ(book.result(s, r, 4), book.result(s, r, 5)) << "row " << r;
  EXPECT_EQ(*book.result(s, 250, 2), Scalar(Error::kDiv0));
  EXPECT_EQ(*book.result(s, 300, 2), Scalar(Error::kDiv0));
}

// A cumulative count filled down: each row counts the rows of a computed
// column at most its own, ties, empty texts and errors among them; COUNTIFS
// with a second criterion matching everything scans the cells one by one.
TEST(CumulativeCounts, EachRowCountsAsTheScanDoes) {
  Workbook book;
  const int s = book.add_sheet("S");
  const int rows = 200;
  for (int r = 1; r <= rows; ++r) {
    if (r % 17 == 0) book.set_value(s, r, 1, std::string("none"));
    else if (r == 50) book.set_value(s, r, 1, Error::kNA);
    else book.set_value(s, r, 1, double((r * 7) % 23));
  }
  book.set_formula_down(s, 1, 2, rows, "IF(ISNUMBER(A1),A1*10,\"\")");
  book.set_formula_down(s, 1, 3, rows, "COUNTIF($B$1:$B$200,\"<=\"&B1)");
  book.set_formula_down(s, 1, 4, rows, "COUNTIFS($B$1:$B$200,\"<=\"&B1,$B$1:$B$200,\"<>zz\")");
  book.set_formula_down(s, 1, 5, rows, "COUNTIF(B:B,B1)");
  book.set_formula_down(s, 1, 6, rows, "COUNTIFS(B:B,B1,B:B,\"<>zz\")");
  const FunctionRegistry functions = standard_functions();  // the parsed formulas keep its functions
  book.calculate(functions);
  ASSERT_EQ(book.result_count(), book.formula_count());
  for (int r = 1; r <= rows; ++r) {
    EXPECT_EQ(book.result(s, r, 3), book.result(s, r, 4)) << "row " << r;
    EXPECT_EQ(book.result(s, r, 5), book.result(s, r, 6)) << "row " << r;
  }
  EXPECT_EQ(*book.result(s, 1, 3), Scalar(65.0));  // B1 is 70
  // "" counts the rows of "none" and #N/A, and the blanks of column B.
  EXPECT_EQ(*book.result(s, 17, 5), Scalar(double(rows / 17 + 1 + 1048576 - rows)));

  // Counted anew at the next calculation, from the values as they are then.
  book.set_value(s, 1, 1, 100.0);
  book.calculate(functions);
  EXPECT_EQ(*book.result(s, 1, 3), Scalar(double(rows - rows / 17 - 1)));
  for (int r = 1; r <= rows; ++r) EXPECT_EQ(book.result(s, r, 3), book.result(s, r, 4)) << "row " << r;
}

// A counted block holding a formula without a result gives none either,
// nor does a count of the block holding the counting cells (a circle).
TEST(CumulativeCounts, ABlockWithoutAllItsResultsGivesNone) {
  Workbook book;
  const int s = book.add_sheet("S");
  const int rows = 100;
  book.set_formula_down(s, 1, 1, rows, "ROW()*2");
  book.set_formula(s, rows + 1, 1, "NOW()");
  book.set_formula_down(s, 1, 2, rows, "COUNTIF($A$1:$A$101,\"<=\"&A1)");
  book.set_formula_down(s, 1, 3, rows, "COUNTIF($A$1:$A$100,\"<=\"&A1)");
  book.set_formula_down(s, 1, 4, rows, "COUNTIF($D$1:$D$100,\"<=\"&A1)");
  book.calculate(standard_functions());
  for (int r = 1; r <= rows; ++r) {
    EXPECT_FALSE(book.result(s, r, 2)) << "row " << r;
    EXPECT_EQ(book.result(s, r, 3), Scalar(double(r))) << "row " << r;
    EXPECT_FALSE(book.result(s, r, 4)) << "row " << r;
  }
}

TEST_F(EvaluatorTest, UnsupportedFormulasAndTheirDependentsGetNoResult) {
  book_.set_formula(data_, 1, 6, "NOW()");             // volatile
  book_.set_formula(data_, 2, 6, "F1+1");              // reads a volatile cell
  book_.set_formula(data_, 3, 6, "NOSUCHFUNCTION(1)");
  book_.set_formula(data_, 4, 6, "[1]Sheet1!A1");      // another workbook
  book_.set_formula(data_, 5, 6, "SUM(F:F)");          // a circle through itself
  book_.set_formula(data_, 1, 7, "G2");                // a circle of two
  book_.set_formula(data_, 2, 7, "G1");
  book_.set_formula(data_, 3, 7, "G1+1");              // reads the circle
  book_.set_formula(data_, 4, 7, "Jan:Mar!A1");        // a range of sheets
  book_.set_formula(data_, 5, 7, "A1#");               // a spill range
  book_.set_formula(data_, 6, 7, "OFFSET(A1,1,0)");
  book_.set_formula(data_, 7, 7, "IF(FALSE,INDIRECT(\"A1\"),1)");
  book_.set_unsupported(data_, 8, 7);                  // a data table cell, say
  book_.set_formula(data_, 9, 7, "G8*2");
  book_.set_formula(data_, 10, 7, "A1*2");             // supported, for contrast
  const int macro = book_.add_sheet("Macro");
  book_.set_sheet_unsupported(macro);                  // a macro sheet's cells are not known
  book_.set_formula(data_, 11, 7, "Macro!A1+1");
  book_.set_formula(data_, 12, 7, "SUM(Macro!A:A)");
  book_.calculate(functions_);
  for (int r = 1; r <= 5; ++r) EXPECT_EQ(book_.result(data_, r, 6), std::nullopt) << "F" << r;
  for (int r : {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12}) EXPECT_EQ(book_.result(data_, r, 7), std::nullopt) << "G" << r;
  EXPECT_EQ(shown_result(book_.result(data_, 10, 7)), "2");
  EXPECT_EQ(book_.result_count(), 1u);
}

TEST_F(EvaluatorTest, StructuredReferences) {
  // A table T over H1:J4: header row, two data rows, a totals row.
  book_.set_value(data_, 1, 8, std::string("Name"));
  book_.set_value(data_, 1, 9, std::string("Qty"));
  book_.set_value(data_, 1, 10, std::string("Price"));
  book_.set_value(data_, 2, 8, std::string("x"));
  book_.set_value(data_, 2, 9, 2.0);
  book_.set_value(data_, 2, 10, 10.0);
  book_.set_value(data_, 3, 8, std::string("y"));
  book_.set_value(data_, 3, 9, 3.0);
  book_.set_value(data_, 3, 10, 100.0);
  book_.set_value(data_, 4, 8, std::string("Total"));
  book_.add_table({"T", data_, {1, 8, 4, 10}, 1, 1, {"Name", "Qty", "Price"}});
  book_.set_formula(data_, 4, 9, "SUBTOTAL(109,T[Qty])");
  book_.calculate(functions_);
  struct Case {
    const char* formula;
    int row;
    const char* expected;
  };
  const Case cases[] = {
      {"SUM(T[Qty])", 20, "5"},
      {"T[[#This Row],[Qty]]*T[[#This Row],[Price]]", 3, "300"},
      {"[@Qty]*[@Price]", 2, "20"},           // inside the table, in its rows
      {"T[@Qty]", 20, "#VALUE!"},             // outside the table's rows
      {"COUNTA(T[#Headers])", 20, "3"},
      {"COUNTA(T[#All])", 20, "11"},
      {"COUNT(T[[#Data],[#Totals],[Qty]])", 20, "3"},
      {"SUM(T[[Qty]:[Price]])", 20, "115"},
      {"T[[#Totals],[Qty]]", 20, "5"},
      {"ROWS(T)", 20, "2"},
      {"T[NoSuchColumn]", 20, "#REF!"},
  };
  for (const Case& c : cases) {
    int col = c.row == 20 ? 20 : 11;  // K2, K3: beside the table, in its rows
    EXPECT_EQ(shown_result(book_.evaluate(data_, c.row, c.row == 20 ? col : 9, c.formula, functions_)), c.expected)
        << c.formula;
  }
}

TEST_F(EvaluatorTest, SubtotalAndAggregateSkipHiddenRowsAndNestedSubtotals) {
  // L1:L6 = 1, 2, 4, SUBTOTAL(9,L1:L3), 8, 16; row 2 hidden by hand, row 5 by a filter.
  book_.set_value(data_, 1, 12, 1.0);
  book_.set_value(data_, 2, 12, 2.0);
  book_.set_value(data_, 3, 12, 4.0);
  book_.set_formula(data_, 4, 12, "SUBTOTAL(9,L1:L3)");
  book_.set_value(data_, 5, 12, 8.0);
  book_.set_value(data_, 6, 12, 16.0);
  book_.set_value(data_, 7, 12, Error::kDiv0);
  book_.set_row_hidden(data_, 2);
  book_.set_row_filtered(data_, 5);
  book_.calculate(functions_);
  EXPECT_EQ(shown_result(book_.result(data_, 4, 12)), "7");
  struct Case {
    const char* formula;
    const char* expected;
  };
  const Case cases[] = {
      {"SUBTOTAL(9,L1:L6)", "23"},      // the nested subtotal and the filtered row skipped
      {"SUBTOTAL(109,L1:L6)", "21"},    // hidden rows too
      {"SUBTOTAL(2,L1:L6)", "4"},
      {"SUBTOTAL(1,L1:L3)", "2.33333333333333"},
      {"SUBTOTAL(4,L1:L6)", "16"},
      {"SUBTOTAL(9,L1:L7)", "#DIV/0!"},
      {"SUBTOTAL(12,L1:L6)", "#VALUE!"},
      {"AGGREGATE(9,6,L1:L7)", "38"},   // errors skipped, but not nested subtotals
      {"AGGREGATE(9,2,L1:L7)", "31"},   // errors and nested subtotals skipped
      {"AGGREGATE(9,3,L1:L7)", "21"},   // hidden rows too
      {"AGGREGATE(9,4,L1:L6)", "38"},   // nothing skipped
      {"AGGREGATE(9,0,L1:L7)", "#DIV/0!"},
      {"AGGREGATE(14,2,L1:L7,2)", "8"}, // LARGE
      {"AGGREGATE(15,2,L1:L7,1)", "1"}, // SMALL
      {"AGGREGATE(12,2,L1:L7)", "4"},   // MEDIAN of 1, 2, 4, 8, 16
      {"AGGREGATE(16,2,L1:L7,0.25)", "2"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.formula), c.expected) << c.formula;
}

TEST(DateSystems, SerialsOfBothSystems) {
  Workbook book1900(DateSystem::k1900);
  Workbook book1904(DateSystem::k1904);
  int s1 = book1900.add_sheet("S");
  int s2 = book1904.add_sheet("S");
  auto functions = standard_functions();
  EXPECT_EQ(shown_result(book1900.evaluate(s1, 1, 1, "\"1900-03-01\"+0", functions)), "61");
  EXPECT_EQ(shown_result(book1900.evaluate(s1, 1, 1, "\"1900-02-28\"+0", functions)), "59");
  EXPECT_EQ(shown_result(book1904.evaluate(s2, 1, 1, "\"1904-01-02\"+0", functions)), "1");
  EXPECT_EQ(shown_result(book1904.evaluate(s2, 1, 1, "\"2024-03-15\"+0", functions)), "43904");
}

}  // namespace
}  // namespace ov::formula
