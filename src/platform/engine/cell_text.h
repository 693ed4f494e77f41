// How cell contents are spelled inside sheet XML: texts with the OOXML
// escape for characters XML cannot carry ("_x0001_"), and numbers in the
// shortest form that reads back to the same double.
#pragma once

#include <string>
#include <string_view>

namespace ov::engine {

// Escapes a text for an OOXML string (ST_Xstring): control characters other
// than tab and line feed, carriage returns and the non-characters U+FFFE and
// U+FFFF become "_xHHHH_", and an underscore that would start such a
// sequence by accident becomes "_x005F_".
std::string escape_cell_text(std::string_view text);

// Shortest round-trip form of a finite double ("0.1", "1e+20", "3").
std::string number_text(double value);

}  // namespace ov::engine
