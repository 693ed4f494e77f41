// Reading a value out of a part's XML in a test: the first group of every
// match of a pattern, in the order they stand, so that an assertion compares
// a whole list (the rows of every anchor, the refs of every formula) at once.
#pragma once

#include <regex>
#include <string>
#include <vector>

namespace ov::test {

inline std::vector<std::string> captured_groups(const std::string& text, const std::string& pattern) {
  std::vector<std::string> found;
  const std::regex expression(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), expression); it != std::sregex_iterator(); ++it) {
    found.push_back((*it)[1]);
  }
  return found;
}

}  // namespace ov::test
