// How the formula tests write a calculated result, so that a table of cases
// reads as Excel shows its cells: numbers to 15 significant digits, TRUE and
// FALSE, texts in quotes, error values by name, and "(no result)" where the
// engine leaves a cell without one.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <variant>

#include "platform/formula/value.h"

namespace ov::test {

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

}  // namespace ov::test
