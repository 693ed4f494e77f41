#include <gtest/gtest.h>

#include <cstdio>

#include "platform/formula/formula_test_support.h"

namespace ov::formula {
namespace {

// A1:A6 = 3, 1, 4, 1, 5, "9"; B1 = #DIV/0!; C1:C3 = 2, TRUE, (blank).
class StatisticsFunctionsTest : public test::FormulaCasesTest {
 protected:
  StatisticsFunctionsTest() {
    const double numbers[] = {3, 1, 4, 1, 5};
    for (int i = 0; i < 5; ++i) book_.set_value(sheet_, i + 1, 1, numbers[i]);
    book_.set_value(sheet_, 6, 1, std::string("9"));
    book_.set_value(sheet_, 1, 2, Error::kDiv0);
    book_.set_value(sheet_, 1, 3, 2.0);
    book_.set_value(sheet_, 2, 3, true);
  }
};

TEST_F(StatisticsFunctionsTest, MedianLargeSmallRank) {
  const Case cases[] = {
      {"MEDIAN(A1:A6)", "3"},  // the text in a cell is passed over
      {"MEDIAN(A1:A4)", "2"},
      {"MEDIAN(A1:A6,\"9\",TRUE)", "3"},  // given directly, they count; LibreOffice gives #VALUE!
      {"MEDIAN(C1:C3)", "2"},  // LibreOffice gives 1.5: it counts TRUE as 1
      {"MEDIAN(A1:B1)", "#DIV/0!"},
      {"MEDIAN(C3)", "#NUM!"},  // LibreOffice gives #VALUE!
      {"LARGE(A1:A6,1)", "5"},
      {"LARGE(A1:A6,2)", "4"},
      {"LARGE(A1:A6,1.5)", "4"},  // k is rounded up; LibreOffice truncates k and gives 5
      {"LARGE(A1:A6,6)", "#NUM!"},  // LibreOffice gives #VALUE!
      {"LARGE(A1:A6,0)", "#NUM!"},
      {"SMALL(A1:A6,2)", "1"},
      {"SMALL({5,2,8},3)", "8"},
      {"SMALL(A1:B1,1)", "#DIV/0!"},
      {"RANK(4,A1:A6)", "2"},
      {"RANK(1,A1:A6)", "4"},
      {"RANK(1,A1:A6,1)", "1"},
      {"RANK(2,A1:A6)", "#N/A"},  // LibreOffice gives 4 for a number not in the list
      {"RANK.EQ(5,A1:A5)", "1"},
      {"RANK.AVG(1,A1:A5)", "4.5"},
  };
  expect_all(cases);
}

}  // namespace
}  // namespace ov::formula
