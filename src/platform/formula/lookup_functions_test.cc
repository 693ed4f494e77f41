#include <gtest/gtest.h>

#include <cstdio>

#include "platform/formula/formula_test_support.h"

namespace ov::formula {
namespace {

// A table A1:C5 of ids (ascending), names and scores, a descending column
// E1:E4 and a row G1:J1 of mixed kinds:
//   A: 10  20    30   40     50        E: 40 30 20 10
//   B: ant bee   cat  dog    eel       G1:J1: 1, "x", 3, TRUE
//   C: 1.5 2.5   #N/A 4.5    5.5
class LookupFunctionsTest : public test::FormulaCasesTest {
 protected:
  LookupFunctionsTest() {
    const char* names[] = {"ant", "bee", "cat", "dog", "eel"};
    for (int i = 0; i < 5; ++i) {
      book_.set_value(sheet_, i + 1, 1, 10.0 * (i + 1));
      book_.set_value(sheet_, i + 1, 2, std::string(names[i]));
      book_.set_value(sheet_, i + 1, 3, i == 2 ? Scalar(Error::kNA) : Scalar(1.5 + i));
    }
    for (int i = 0; i < 4; ++i) book_.set_value(sheet_, i + 1, 5, 40.0 - 10 * i);
    book_.set_value(sheet_, 1, 7, 1.0);
    book_.set_value(sheet_, 1, 8, std::string("x"));
    book_.set_value(sheet_, 1, 9, 3.0);
    book_.set_value(sheet_, 1, 10, true);
  }
};

TEST_F(LookupFunctionsTest, TableLookups) {
  const Case cases[] = {
      {"VLOOKUP(30,A1:C5,2,FALSE)", "\"cat\""},
      {"VLOOKUP(35,A1:C5,2)", "\"cat\""},  // sorted: the last not greater
      {"VLOOKUP(35,A1:C5,2,FALSE)", "#N/A"},
      {"VLOOKUP(5,A1:C5,2)", "#N/A"},
      {"VLOOKUP(99,A1:C5,3,TRUE)", "5.5"},
      {"VLOOKUP(30,A1:C5,3,FALSE)", "#N/A"},  // the cell's own #N/A
      {"VLOOKUP(30,A1:C5,4,FALSE)", "#REF!"},  // LibreOffice gives #VALUE!
      {"VLOOKUP(30,A1:C5,0,FALSE)", "#VALUE!"},
      {"VLOOKUP(\"30\",A1:C5,2,FALSE)", "#N/A"},  // a text is not the number; LibreOffice converts and finds "cat"
      {"VLOOKUP(\"BEE\",B1:C5,2,FALSE)", "2.5"},  // without case
      {"VLOOKUP(\"d*\",B1:C5,2,FALSE)", "4.5"},   // wildcards in exact matches
      {"VLOOKUP(40,A:C,2,FALSE)", "\"dog\""},
      {"HLOOKUP(3,G1:J1,1,FALSE)", "3"},
      {"HLOOKUP(\"X\",G1:J1,1,FALSE)", "\"x\""},
      {"HLOOKUP(2,G1:J1,1)", "1"},
      {"HLOOKUP(1,G1:J1,2,FALSE)", "#REF!"},  // LibreOffice gives #VALUE!
      {"HLOOKUP(1,G1:J2,2,FALSE)", "0"},  // an empty cell shows as 0
      {"VLOOKUP(2,{1,\"a\";2,\"b\";3,\"c\"},2)", "\"b\""},
  };
  expect_all(cases);
}

TEST_F(LookupFunctionsTest, Match) {
  const Case cases[] = {
      {"MATCH(30,A1:A5,0)", "3"},
      {"MATCH(35,A1:A5)", "3"},
      {"MATCH(600,A1:A5)", "5"},
      {"MATCH(-5,A1:A5)", "#N/A"},
      {"MATCH(25,E1:E4,-1)", "2"},  // descending: the last not less
      {"MATCH(50,E1:E4,-1)", "#N/A"},
      {"MATCH(\"c?t\",B1:B5,0)", "3"},
      {"MATCH(3,G1:J1,0)", "3"},
      {"MATCH(3,G1:J1,1)", "3"},  // halving passes over the text
      {"MATCH(30,A1:C5,0)", "#N/A"},  // not one row or column; LibreOffice gives #VALUE!
  };
  expect_all(cases);
}

TEST_F(LookupFunctionsTest, XlookupAndXmatch) {
  const Case cases[] = {
      {"XLOOKUP(30,A1:A5,B1:B5)", "\"cat\""},
      {"XLOOKUP(35,A1:A5,B1:B5)", "#N/A"},
      {"XLOOKUP(35,A1:A5,B1:B5,\"none\")", "\"none\""},
      {"XLOOKUP(35,A1:A5,B1:B5,,-1)", "\"cat\""},
      {"XLOOKUP(35,A1:A5,B1:B5,,1)", "\"dog\""},
      {"XLOOKUP(\"?e?\",B1:B5,A1:A5,,2)", "20"},
      {"XLOOKUP(\"?e?\",B1:B5,A1:A5)", "#N/A"},  // no wildcards unless asked
      {"XLOOKUP(\"*\",B1:B5,A1:A5,,2,-1)", "50"},  // last to first
      {"XLOOKUP(35,A1:A5,B1:B5,,1,2)", "\"dog\""},
      {"XLOOKUP(35,E1:E4,A1:A4,,-1,-2)", "20"},
      {"XLOOKUP(30,A1:A5,B1:B4)", "#VALUE!"},  // shapes differ
      {"XLOOKUP(30,A1:A5,B1:B5,,3)", "#VALUE!"},
      {"SUM(XLOOKUP(20,A1:A5,A1:C5))", "22.5"},  // the whole row
      {"SUM(XLOOKUP(30,A1:A5,A1:C5))", "#N/A"},
      {"SUM(XLOOKUP(20,A1:A5,A1:A5):XLOOKUP(40,A1:A5,A1:A5))", "90"},  // a reference
      {"XMATCH(40,A1:A5)", "4"},
      {"XMATCH(45,A1:A5,1)", "5"},
      {"XMATCH(45,A1:A5)", "#N/A"},
      {"XMATCH(\"B*\",B1:B5,2)", "2"},
  };
  expect_all(cases);
}

}  // namespace
}  // namespace ov::formula
