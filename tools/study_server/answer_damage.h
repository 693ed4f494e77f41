// Damaged service answers for property tests of the client: a well-formed
// answer changed at a few random places, the same way for the same seed.
//
// Kinds of damage: a value replaced by one of another type; a member removed
// or one added; a number made huge, negative or fractional; a text made
// empty, very long or full of control characters; a value nested very deep.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ov::study {

struct DamageOptions {
  std::uint64_t seed = 1;
  // Members (by name, at any depth) left as they are, with what they hold:
  // identifiers that later requests are built from, for example.
  std::vector<std::string> keep;
  // Nesting of the "deep" damage; 0 leaves that kind out.
  int deep_levels = 0;
  // The share of answers damaged, chosen by the seed (not by arrival order).
  double share = 1.0;
};

// The JSON text `answer` with one to three damages; text that is not JSON
// comes back unchanged.
std::string damaged_answer(const std::string& answer, const DamageOptions& options);

}  // namespace ov::study
