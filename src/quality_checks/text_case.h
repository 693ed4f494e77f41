// Full Unicode lower-casing of UTF-8 texts, so that "PRÉ-INCLUSE" reads as
// "pré-incluse" when statuses and markers are compared.
#pragma once

#include <string>
#include <string_view>

namespace ov::quality_checks {

std::string unicode_lower(std::string_view text);

}  // namespace ov::quality_checks
