// Orders of JSON values. Both read numbers (booleans as 0 and 1) by value,
// whole numbers exactly, and texts by character code (byte by byte, which
// for UTF-8 is the code-point order). They part on values of different
// kinds:
// - compare_ordered is a partial order, for filters and sorts a person
//   writes: a text against a number, maps and null have no order, and
//   asking for one is an error that the caller reports;
// - key_less is a total order, for visiting the keys of an index: numbers
//   first, then texts, then any other value by its equality_key.
#pragma once

#include <compare>
#include <string>

#include "platform/error.h"
#include "platform/json/value.h"

namespace ov {

struct UnorderedComparisonError : Error {
  explicit UnorderedComparisonError(const std::string& message) : Error(ErrorKind::UnorderedComparison, message) {}
};

// Two numbers (numbers or booleans) by value: exact for whole numbers of
// any size, unordered when either is NaN.
std::partial_ordering compare_numbers(const Json& a, const Json& b);

// Negative, zero or positive as a is below, equal to or above b: numbers
// by value, texts by character code, lists element by element. Throws
// UnorderedComparisonError ("Cannot order 'x' (text) against 1 (number)")
// for any other pair.
int compare_ordered(const Json& a, const Json& b);

// A text form under which two values are equal exactly when they are equal
// values: numbers by numeric value (2 and 2.0, true and 1), texts character
// by character, lists element by element, maps entry by entry whatever
// their order.
std::string equality_key(const Json& v);

// Ascending order of any two values: numbers (by value) first, then texts
// by character code, then other values (null, lists, maps) by their
// equality_key.
bool key_less(const Json& a, const Json& b);

}  // namespace ov
