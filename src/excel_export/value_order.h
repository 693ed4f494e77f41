// Ordering of record values for the export's filters and sorts: numbers
// (booleans as 0 and 1) by value, texts by character code, lists element by
// element. Any other pair (a text and a number, maps, null) has no order and
// raises UnorderedComparisonError, which fails the workbook being produced.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/json/value.h"

namespace ov::excel_export {

struct UnorderedComparisonError : Error {
  explicit UnorderedComparisonError(const std::string& message) : Error(ErrorKind::UnorderedComparison, message) {}
};

// Negative, zero or positive as a is below, equal to or above b.
int compare_ordered(const Json& a, const Json& b);

// The error for two values that have no order between them.
UnorderedComparisonError unordered(const Json& a, const Json& b);

}  // namespace ov::excel_export
