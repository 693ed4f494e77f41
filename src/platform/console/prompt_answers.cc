#include "platform/console/prompt_answers.h"


#include "platform/text/ascii.h"
#include "platform/text/trim.h"

namespace ov::console {
namespace {

std::string trimmed_lower(const std::string& text) {
  return ascii_lower(trim_blanks(text));
}

}  // namespace

std::optional<bool> read_yes_no_line(const std::string& line, bool default_value) {
  std::string answer = trimmed_lower(line);
  if (answer.empty()) return default_value;
  if (answer == "y" || answer == "yes") return true;
  if (answer == "n" || answer == "no") return false;
  return std::nullopt;
}

std::optional<std::size_t> read_choice_line(const std::string& line, const std::vector<std::string>& choices) {
  if (choices.empty()) return std::nullopt;
  if (line.empty()) return 0;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (choices[i] == line) return i;
  }
  std::string answer = trimmed_lower(line);
  if (answer.empty() || answer.size() > 9) return std::nullopt;
  if (!all_ascii_digits(answer)) return std::nullopt;
  std::size_t number = std::stoul(answer);
  if (number < 1 || number > choices.size()) return std::nullopt;
  return number - 1;
}

std::string strip_line_end(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace ov::console
