// Unicode lower-casing of UTF-8 texts, by ICU's case data and the root
// locale (no Turkish or Lithuanian rules, whatever the operator's locale),
// so that "PRÉ-INCLUSE" reads as "pré-incluse". There are two forms because
// they differ on the few letters whose lower case is not one character:
// comparing words wants the full mapping, an order of texts wants each
// character to stay one character.
#pragma once

#include <string>
#include <string_view>

namespace ov {

// Full lower-casing, for telling whether two words are the same word:
// "İ" becomes "i̇" (i and a combining dot above) and a word-final "Σ" becomes
// "ς". Bytes that are not UTF-8 come back as U+FFFD.
std::string lower_case(std::string_view text);

// Each character to its own lower-case character, for ordering texts
// regardless of case: "İ" becomes "i", every "Σ" becomes "σ", "ß" stays "ß",
// and bytes that are not UTF-8 (an overlong or surrogate form included) are
// kept as they are. A text sorts next to its lower-case twin, never after a
// combining mark.
std::string lower_case_each_character(std::string_view text);

}  // namespace ov
