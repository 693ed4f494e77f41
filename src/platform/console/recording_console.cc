#include "platform/console/recording_console.h"

#include <algorithm>

#include "platform/console/prompt_answers.h"

namespace ov::console {

struct RecordingStatus : Status {
  explicit RecordingStatus(RecordingConsole& console) : console_(console) {}
  void update(std::string_view message) override { console_.record_status(message); }
  RecordingConsole& console_;
};

RecordingConsole& RecordingConsole::answer(std::string text) {
  std::lock_guard g(lock_);
  answers_.emplace_back(std::move(text));
  return *this;
}

RecordingConsole& RecordingConsole::answer_no_answer() {
  std::lock_guard g(lock_);
  answers_.emplace_back(std::nullopt);
  return *this;
}

std::vector<RecordedLine> RecordingConsole::lines() const {
  std::lock_guard g(lock_);
  return lines_;
}

std::vector<std::string> RecordingConsole::texts() const {
  std::lock_guard g(lock_);
  std::vector<std::string> out;
  out.reserve(lines_.size());
  for (const auto& line : lines_) out.push_back(line.text);
  return out;
}

std::string RecordingConsole::output() const {
  std::lock_guard g(lock_);
  std::string out;
  for (const auto& line : lines_) out += line.text + "\n";
  return out;
}

bool RecordingConsole::has_line(const std::string& text) const {
  std::lock_guard g(lock_);
  return std::any_of(lines_.begin(), lines_.end(), [&](const RecordedLine& l) { return l.text == text; });
}

std::vector<std::string> RecordingConsole::prompts() const {
  std::lock_guard g(lock_);
  return prompts_;
}

std::vector<std::string> RecordingConsole::error_stream() const {
  std::lock_guard g(lock_);
  return error_stream_;
}

std::vector<std::string> RecordingConsole::status_messages() const {
  std::lock_guard g(lock_);
  return statuses_;
}

std::size_t RecordingConsole::pending_answers() const {
  std::lock_guard g(lock_);
  return answers_.size();
}

void RecordingConsole::print(std::string_view text, Style style) {
  std::lock_guard g(lock_);
  lines_.push_back({std::string(text), style, {Span{std::string(text), style}}});
}

void RecordingConsole::print_spans(const std::vector<Span>& spans) {
  RecordedLine line;
  for (const auto& span : spans) line.text += span.text;
  if (!spans.empty()) line.style = spans.front().style;
  line.spans = spans;
  std::lock_guard g(lock_);
  lines_.push_back(std::move(line));
}

void RecordingConsole::print_error_stream(std::string_view text) {
  std::lock_guard g(lock_);
  error_stream_.emplace_back(text);
}

std::optional<std::string> RecordingConsole::take_line(const std::string& message) {
  std::lock_guard g(lock_);
  prompts_.push_back(message);
  if (answers_.empty()) return std::nullopt;
  auto answer = std::move(answers_.front());
  answers_.pop_front();
  return answer;
}

std::optional<std::string> RecordingConsole::ask_text(const std::string& message, const std::string& default_value,
                                                      const Validator& validate) {
  for (;;) {
    auto line = take_line(message);
    if (!line) return std::nullopt;
    std::string value = line->empty() ? default_value : *line;
    if (!validate || validate(value)) return value;
  }
}

std::optional<std::string> RecordingConsole::ask_password(const std::string& message,
                                                          const std::string& default_value) {
  auto line = take_line(message);
  if (!line) return std::nullopt;
  return line->empty() ? default_value : *line;
}

std::optional<bool> RecordingConsole::ask_yes_no(const std::string& message, bool default_value) {
  for (;;) {
    auto line = take_line(message);
    if (!line) return std::nullopt;
    if (auto yes = read_yes_no_line(*line, default_value)) return yes;
  }
}

std::optional<std::string> RecordingConsole::ask_choice(const std::string& message,
                                                        const std::vector<std::string>& choices) {
  for (;;) {
    auto line = take_line(message);
    if (!line) return std::nullopt;
    if (auto index = read_choice_line(*line, choices)) return choices[*index];
  }
}

void RecordingConsole::wait_for_enter(const std::string& message) { take_line(message); }

void RecordingConsole::record_status(std::string_view message) {
  std::lock_guard g(lock_);
  statuses_.emplace_back(message);
}

std::unique_ptr<Status> RecordingConsole::status(std::string_view message) {
  record_status(message);
  return std::make_unique<RecordingStatus>(*this);
}

}  // namespace ov::console
