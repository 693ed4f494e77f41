// What the formula tests share: a calculated result written as Excel shows
// its cell, so that a table of cases reads like the sheet, and the fixture
// of the worksheet-function tests, which check tables of formulas against
// Excel's results on one sheet of data.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "platform/formula/function_library.h"
#include "platform/formula/value.h"
#include "platform/formula/workbook.h"

namespace ov::test {

// Numbers to 15 significant digits, TRUE and FALSE, texts in quotes, error
// values by name, and "(no result)" where the engine leaves a cell without
// one.
inline std::string shown_result(const std::optional<formula::Scalar>& value) {
  if (!value) return "(no result)";
  if (const double* n = std::get_if<double>(&*value)) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.15g", *n);
    return buffer;
  }
  if (const bool* b = std::get_if<bool>(&*value)) return *b ? "TRUE" : "FALSE";
  if (const std::string* s = std::get_if<std::string>(&*value)) return "\"" + *s + "\"";
  if (const formula::Error* e = std::get_if<formula::Error>(&*value)) return std::string(formula::error_text(*e));
  return "(blank)";
}

// A sheet "Sheet1" that a test fills with its data, and the standard
// functions; each case is evaluated in a cell out of the data's way.
// Each case gives Excel's result. The same formulas were also computed by
// LibreOffice Calc (headless, from a workbook of these cells): where it
// differs, the case says what it gives; Excel holds.
class FormulaCasesTest : public ::testing::Test {
 protected:
  struct Case {
    const char* formula;
    const char* expected;  // as shown_result writes it
  };

  explicit FormulaCasesTest(formula::DateSystem dates = formula::DateSystem::k1900)
      : book_(dates), sheet_(book_.add_sheet("Sheet1")) {}

  void expect_all(std::span<const Case> cases) {
    for (const Case& c : cases)
      EXPECT_EQ(shown_result(book_.evaluate(sheet_, 20, 20, c.formula, functions_)), c.expected) << c.formula;
  }

  formula::FunctionRegistry functions_ = formula::standard_functions();
  formula::Workbook book_;
  int sheet_;
};

}  // namespace ov::test
