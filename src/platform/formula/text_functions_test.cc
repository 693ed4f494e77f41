#include <gtest/gtest.h>

#include <cstdio>

#include "platform/formula/formula_test_support.h"

namespace ov::formula {
namespace {

// A1:A4 = "Hello World", 12.5, TRUE, (blank); B1:B3 = "a", (blank), "c";
// C1 = #N/A.
class TextFunctionsTest : public test::FormulaCasesTest {
 protected:
  TextFunctionsTest() {
    book_.set_value(sheet_, 1, 1, std::string("Hello World"));
    book_.set_value(sheet_, 2, 1, 12.5);
    book_.set_value(sheet_, 3, 1, true);
    book_.set_value(sheet_, 1, 2, std::string("a"));
    book_.set_value(sheet_, 3, 2, std::string("c"));
    book_.set_value(sheet_, 1, 3, Error::kNA);
  }
};

TEST_F(TextFunctionsTest, CuttingAndMeasuring) {
  const Case cases[] = {
      {"LEN(A1)", "11"},
      {"LEN(A2)", "(no result)"},  // 12.5 as a text is "12,5" to French Excel: not guessed
      {"LEN(A4)", "0"},
      {"LEN(\"héllo\")", "5"},  // characters, not bytes
      {"LEFT(A1)", "\"H\""},
      {"LEFT(A1,5)", "\"Hello\""},
      {"LEFT(A1,99)", "\"Hello World\""},
      {"LEFT(A1,-1)", "#VALUE!"},
      {"RIGHT(A1,5)", "\"World\""},
      {"RIGHT(A2,2)", "(no result)"},
      {"MID(A1,7,3)", "\"Wor\""},
      {"MID(A1,20,3)", "\"\""},
      {"MID(A1,0,3)", "#VALUE!"},
      {"MID(\"çàé\",2,1)", "\"à\""},
      {"LEFT(C1,2)", "#N/A"},
      {"FIND(\"o\",A1)", "5"},
      {"FIND(\"o\",A1,6)", "8"},
      {"FIND(\"O\",A1)", "#VALUE!"},  // FIND has case
      {"FIND(\"\",A1,3)", "3"},  // LibreOffice gives #VALUE!; Excel finds "" at the start
      {"FIND(\"o\",A1,12)", "#VALUE!"},
      {"SEARCH(\"O\",A1)", "5"},
      {"SEARCH(\"w*d\",A1)", "7"},
      {"SEARCH(\"l?o\",A1)", "3"},
      {"SEARCH(\"~*\",\"a*b\")", "2"},
      {"SEARCH(\"z\",A1)", "#VALUE!"},
      // Excel counts UTF-16 units: an emoji is two. LEN knows it; cutting
      // such a text by position is not computed rather than off by one.
      {"LEN(\"a😀\")", "3"},  // LibreOffice counts 2 (characters); Excel 3 (UTF-16 units)
      {"LEFT(\"😀a\",1)", "(no result)"},
      {"FIND(\"a\",\"😀a\")", "(no result)"},
  };
  expect_all(cases);
}

TEST_F(TextFunctionsTest, ChangingTexts) {
  const Case cases[] = {
      {"SUBSTITUTE(\"a-b-c\",\"-\",\"+\")", "\"a+b+c\""},
      {"SUBSTITUTE(\"a-b-c\",\"-\",\"+\",2)", "\"a-b+c\""},
      {"SUBSTITUTE(\"a-b-c\",\"-\",\"+\",3)", "\"a-b-c\""},
      {"SUBSTITUTE(\"a-b-c\",\"\",\"+\")", "\"a-b-c\""},
      {"SUBSTITUTE(\"aA\",\"a\",\"x\")", "\"xA\""},  // with case
      {"SUBSTITUTE(\"a\",\"a\",\"x\",0)", "#VALUE!"},
      {"REPLACE(\"abcdef\",2,3,\"X\")", "\"aXef\""},
      {"REPLACE(\"abc\",5,1,\"X\")", "\"abcX\""},
      {"REPLACE(\"abc\",0,1,\"X\")", "#VALUE!"},
      {"UPPER(\"straße é\")", "\"STRAßE É\""},  // one character for one; LibreOffice gives "STRAẞE É" (capital sharp s); Excel keeps ß
      {"LOWER(\"ÀB\")", "\"àb\""},
      {"PROPER(\"hello wORLD it's\")", "\"Hello World It'S\""},
      {"TRIM(\"  a   b  \")", "\"a b\""},
      {"CLEAN(CHAR(7)&\"text\"&CHAR(10))", "\"text\""},
      {"REPT(\"ab\",3)", "\"ababab\""},
      {"REPT(\"ab\",0)", "\"\""},
      {"REPT(\"ab\",-1)", "#VALUE!"},
      {"REPT(\"ab\",20000)", "#VALUE!"},  // past 32,767 characters
      {"EXACT(\"a\",\"A\")", "FALSE"},
      {"EXACT(12.5,A2)", "(no result)"},
      {"CHAR(65)", "\"A\""},
      {"CHAR(128)", "\"€\""},  // Windows-1252; LibreOffice gives U+0080 (Latin-1)
      {"CHAR(0)", "#VALUE!"},  // LibreOffice gives the character 0
      {"CHAR(256)", "#VALUE!"},
      {"CODE(\"A\")", "65"},
      {"CODE(\"€\")", "128"},  // LibreOffice gives 226, the first byte of the UTF-8 form
      {"CODE(\"\")", "#VALUE!"},  // LibreOffice gives 0
      {"T(A1)", "\"Hello World\""},
      {"T(A2)", "\"\""},
      {"T(C1)", "#N/A"},
  };
  expect_all(cases);
}

TEST_F(TextFunctionsTest, JoiningTexts) {
  const Case cases[] = {
      {"CONCATENATE(\"a\",1,TRUE)", "\"a1TRUE\""},  // LibreOffice gives "a11": it has no boolean type
      {"CONCATENATE(A4,\"x\")", "\"x\""},
      {"CONCATENATE(\"a\",C1)", "#N/A"},
      {"CONCAT(B1:B3,\"-\",A2)", "(no result)"},
      {"CONCAT({1,2;3,4})", "\"1234\""},
      {"CONCAT(B1:C3)", "#N/A"},
      {"TEXTJOIN(\", \",TRUE,B1:B3)", "\"a, c\""},
      {"TEXTJOIN(\", \",FALSE,B1:B3)", "\"a, , c\""},
      {"TEXTJOIN(\"\",TRUE,\"x\",B1:B3,1)", "\"xac1\""},
      {"TEXTJOIN(\",\",FALSE,B:B)", "#VALUE!"},  // a million empties: past Excel's limit; LibreOffice joins them
      {"TEXTJOIN(\",\",TRUE,B:B)", "\"a,c\""},
      {"TEXTJOIN(A4,TRUE,B1:B3)", "\"ac\""},
      {"TEXTJOIN(C1,TRUE,B1:B3)", "#N/A"},
      {"TEXTJOIN({\",\",\";\"},TRUE,B1:B3)", "(no result)"},  // delimiters taking turns are not computed
  };
  expect_all(cases);
}

TEST_F(TextFunctionsTest, NumbersToAndFromTexts) {
  const Case cases[] = {
      {"TEXT(1234.567,\"#,##0.00\")", "\"1,234.57\""},
      {"TEXT(0.256,\"0.0%\")", "\"25.6%\""},
      {"TEXT(45366,\"dd/mm/yyyy\")", "\"15/03/2024\""},
      {"TEXT(\"45366\",\"yyyy-mm-dd\")", "\"2024-03-15\""},  // a text that reads as a number
      {"TEXT(\"abc\",\"0.00\")", "\"abc\""},
      {"TEXT(TRUE,\"0\")", "\"TRUE\""},  // LibreOffice gives "1"
      {"TEXT(A4,\"0.0\")", "\"0.0\""},
      {"TEXT(-1,\"yyyy\")", "#VALUE!"},  // LibreOffice gives "1899": its dates go before 1900
      {"TEXT(C1,\"0\")", "#N/A"},
      {"TEXT(1.5,\"# ?/?\")", "(no result)"},  // fractions are not computed: no guessed text
      {"DOLLAR(1234.567)", "\"$1,234.57\""},
      {"DOLLAR(-1234.567,1)", "\"($1,234.6)\""},
      {"DOLLAR(1234.567,-2)", "\"$1,200\""},
      {"DOLLAR(1.005)", "\"$1.01\""},  // decimal rounding, not the binary 1.00499...
      {"DOLLAR(-0.001)", "\"$0.00\""},
      {"VALUE(\"0.33\")", "0.33"},
      {"VALUE(\"1000\")", "1000"},
      {"VALUE(\"$1,000\")", "(no result)"},  // currency and separators depend on Excel's language
      {"VALUE(\"50%\")", "0.5"},
      {"VALUE(\"2024-03-15\")", "45366"},
      {"VALUE(\"abc\")", "#VALUE!"},
      {"VALUE(TRUE)", "#VALUE!"},  // LibreOffice gives TRUE
      {"VALUE(12)", "12"},
  };
  expect_all(cases);
}

}  // namespace
}  // namespace ov::formula
