// Keys of inclusion indexes: a text form under which two values are equal
// exactly when they are equal values (2 and 2.0, true and 1), and the
// ascending order in which the checks visit keys.
#pragma once

#include <string>

#include "platform/json/value.h"

namespace ov::quality_checks {

// Equal for equal values: numbers by numeric value (booleans as 0/1), texts
// character by character, lists element by element, maps entry by entry
// whatever their order.
std::string equality_key(const Json& v);

// Ascending order of key values: numbers (by value) first, then texts by
// character code, then other values (null, lists, maps) by their key text.
// Keys are expected to be texts; the other kinds only need a fixed order.
bool key_less(const Json& a, const Json& b);

}  // namespace ov::quality_checks
