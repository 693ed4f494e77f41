#include "platform/console/unattended_console.h"

#include <algorithm>

namespace ov::console {

UnattendedConsole::UnattendedConsole(Console& inner, std::map<std::string, bool> yes_no,
                                     std::vector<std::string> preferred)
    : inner_(inner), yes_no_(std::move(yes_no)), preferred_(std::move(preferred)) {}

void UnattendedConsole::print(std::string_view text, Style style) { inner_.print(text, style); }

void UnattendedConsole::print_spans(const std::vector<Span>& spans) { inner_.print_spans(spans); }

void UnattendedConsole::print_error_stream(std::string_view text) { inner_.print_error_stream(text); }

void UnattendedConsole::take_text_prompt(const std::string& message) {
  std::lock_guard g(lock_);
  if (!text_prompts_asked_.insert(message).second)
    throw NoOperatorError("No operator to answer \"" + message + "\" again: its unattended answer was refused");
}

std::optional<std::string> UnattendedConsole::ask_text(const std::string& message, const std::string& default_value,
                                                       const Validator& validate) {
  take_text_prompt(message);
  if (validate && !validate(default_value))
    throw NoOperatorError("No operator to answer \"" + message + "\": its default is not a valid answer");
  inner_.print(message + " " + default_value);
  return default_value;
}

std::optional<std::string> UnattendedConsole::ask_password(const std::string& message,
                                                           const std::string& default_value) {
  take_text_prompt(message);
  // Stars of a fixed count: not even the length of a password is shown.
  inner_.print(message + (default_value.empty() ? "" : " ********"));
  return default_value;
}

std::optional<bool> UnattendedConsole::ask_yes_no(const std::string& message, bool default_value) {
  auto fixed = yes_no_.find(message);
  bool answer = fixed != yes_no_.end() ? fixed->second : default_value;
  inner_.print(message + (answer ? " Yes" : " No"));
  return answer;
}

std::optional<std::string> UnattendedConsole::ask_choice(const std::string& message,
                                                         const std::vector<std::string>& choices) {
  if (choices.empty()) return std::nullopt;
  std::string answer = choices.front();
  for (const auto& wanted : preferred_) {
    if (std::find(choices.begin(), choices.end(), wanted) != choices.end()) {
      answer = wanted;
      break;
    }
  }
  inner_.print(message + " " + answer);
  return answer;
}

void UnattendedConsole::wait_for_enter(const std::string&) {}

std::unique_ptr<Status> UnattendedConsole::status(std::string_view message) { return inner_.status(message); }

}  // namespace ov::console
