#include <gtest/gtest.h>

#include <cstdio>

#include "platform/formula/formula_test_support.h"

namespace ov::formula {
namespace {

// Sites and patients: A = site, B = age, C = inclusion date, D = status.
//   A      B    C           D
//   Paris  34   2024-01-10  "included"
//   Lyon   51   2024-02-03  "excluded"
//   paris  "47" 2024-02-20  (blank)
//   Nice   #N/A 2024-03-05  "included"
//   Lyon   28   (blank)     "included"
class CriteriaFunctionsTest : public test::FormulaCasesTest {
 protected:
  CriteriaFunctionsTest() {
    const char* sites[] = {"Paris", "Lyon", "paris", "Nice", "Lyon"};
    const Scalar ages[] = {34.0, 51.0, std::string("47"), Error::kNA, 28.0};
    const Scalar dates[] = {45301.0, 45325.0, 45342.0, 45356.0, Blank{}};
    const Scalar statuses[] = {std::string("included"), std::string("excluded"), Blank{}, std::string("included"),
                               std::string("included")};
    for (int i = 0; i < 5; ++i) {
      book_.set_value(sheet_, i + 1, 1, std::string(sites[i]));
      book_.set_value(sheet_, i + 1, 2, ages[i]);
      book_.set_value(sheet_, i + 1, 3, dates[i]);
      book_.set_value(sheet_, i + 1, 4, statuses[i]);
    }
    book_.set_value(sheet_, 1, 6, std::string(">30"));  // F1: a criterion in a cell
  }
};

TEST_F(CriteriaFunctionsTest, CountsAndSums) {
  const Case cases[] = {
      {"COUNTIF(A1:A5,\"paris\")", "2"},
      {"COUNTIF(A1:A5,\"L*\")", "2"},
      {"COUNTIF(B1:B5,\">30\")", "2"},  // the text "47" is not compared with >
      {"COUNTIF(B1:B5,47)", "1"},       // but is equal to 47; LibreOffice gives 0: it does not read the text as a number
      {"COUNTIF(B1:B5,F1)", "2"},
      {"COUNTIF(B1:B5,#N/A)", "1"},  // LibreOffice gives #N/A
      {"COUNTIF(D1:D5,\"\")", "1"},
      {"COUNTIF(D1:D5,\"<>\")", "4"},
      {"COUNTIF(D:D,\"\")", "1048572"},  // the blanks of the whole column
      {"COUNTIF(C1:C5,\">=\"&DATE(2024,2,1))", "3"},
      {"COUNTIF(C1:C5,\">=2024-02-01\")", "3"},
      {"COUNTIFS(A1:A5,\"Lyon\",D1:D5,\"included\")", "1"},
      {"COUNTIFS(A:A,\"Lyon\",D:D,\"<>excluded\")", "1"},
      {"COUNTIFS(A1:A5,\"Lyon\",D1:D4,\"included\")", "#VALUE!"},  // shapes differ
      {"SUM(COUNTIF(A1:A5,{\"Paris\",\"Nice\"}))", "3"},
      {"SUMIF(A1:A5,\"Lyon\",B1:B5)", "79"},
      {"SUMIF(A1:A5,\"Lyon\",B1)", "79"},  // the sum range takes the criteria range's shape
      {"SUMIF(B1:B5,\">30\")", "85"},
      {"SUMIF(A1:A5,\"Nice\",B1:B5)", "#N/A"},  // a matched error is the result
      {"SUMIF(A1:A5,\"Paris\",B1:B5)", "34"},   // texts are not summed
      {"SUMIFS(B1:B5,A1:A5,\"Lyon\",C1:C5,\"<>\")", "51"},
      {"SUMIFS(B:B,D:D,\"included\",A:A,\"<>Nice\")", "62"},
  };
  expect_all(cases);
}

TEST_F(CriteriaFunctionsTest, AveragesAndExtremes) {
  const Case cases[] = {
      {"AVERAGEIF(A1:A5,\"Lyon\",B1:B5)", "39.5"},
      {"AVERAGEIF(A1:A5,\"Rome\",B1:B5)", "#DIV/0!"},
      {"AVERAGEIFS(B1:B5,D1:D5,\"included\",A1:A5,\"<>Nice\")", "31"},
      {"MINIFS(B1:B5,A1:A5,\"Lyon\")", "28"},
      {"MAXIFS(B1:B5,A1:A5,\"Lyon\")", "51"},
      {"MAXIFS(B1:B5,A1:A5,\"Rome\")", "0"},
      {"MAXIFS(C1:C5,D1:D5,\"included\")", "45356"},
  };
  expect_all(cases);
}

}  // namespace
}  // namespace ov::formula
