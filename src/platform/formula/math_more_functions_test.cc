#include <gtest/gtest.h>

#include <cstdio>

#include "platform/formula/formula_test_support.h"
#include "platform/formula/function_library.h"
#include "platform/formula/workbook.h"

namespace ov::formula {
namespace {

using ov::test::shown_result;

struct Case {
  const char* formula;
  const char* expected;
};

// The functions past the list are checked against Excel's own
// results by the oracle test (its workbook tests each one); these cases
// hold the domain edges and arguments too large to compute by counting.
TEST(MathMoreFunctions, DomainsAndExtremeArguments) {
  Workbook book;
  const int sheet = book.add_sheet("Sheet1");
  for (int r = 1; r <= 3000; ++r) book.set_value(sheet, r, 1, static_cast<double>(r % 7));
  const FunctionRegistry functions = standard_functions();
  const Case cases[] = {
      {"FACT(5)", "120"},
      {"FACT(171)", "#NUM!"},
      {"FACT(-1)", "#NUM!"},
      {"COMBIN(5,2)", "10"},
      {"COMBIN(1E10,5E9)", "#NUM!"},  // overflows long before counting five billion factors
      {"COMBIN(2,3)", "#NUM!"},
      {"ACOS(2)", "#NUM!"},
      {"LN(0)", "#NUM!"},
      {"LOG(8,2)", "3"},
      {"LOG(8,1)", "#DIV/0!"},
      {"ATAN2(0,0)", "#DIV/0!"},
      {"EVEN(-1.5)", "-2"},
      {"ODD(0)", "1"},
      {"CEILING(0.3,0.1)", "0.3"},  // not 0.4 from 0.3 / 0.1 = 2.9999999999999996
      {"FLOOR(0.3,0.1)", "0.3"},
      {"CEILING(2.5,-1)", "#NUM!"},
      {"FLOOR(2.5,0)", "#DIV/0!"},
      {"MODE(A1:A3000)", "1"},  // 3,000 numbers counted without comparing every pair
      {"POISSON(2,5,TRUE)", "0.124652019483081"},
      {"POISSON(2000,5,TRUE)", "1"},
      {"POISSON(3,2,FALSE)", "0.180447044315484"},  // e^-2 2^3 / 3!
      {"POISSON(5000000,4000000,TRUE)", "1"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown_result(book.evaluate(sheet, 1, 5, c.formula, functions)), c.expected) << c.formula;
}

}  // namespace
}  // namespace ov::formula
