// Percent-encoding of one path segment, so that a value taken from service
// data can never end the segment, start a query or climb to another path.
#pragma once

#include <string>
#include <string_view>

namespace ov::http {

// Every byte except letters, digits and "-._~" is percent-encoded
// ("a/b c" gives "a%2Fb%20c").
std::string escape_path_segment(std::string_view text);

}  // namespace ov::http
