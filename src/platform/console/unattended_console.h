// A Console for runs with no one at the keyboard (scheduled runs).
//
// Lines, the error stream and status lines go to the console it wraps. Every
// prompt takes its default at once, except the yes/no questions and the
// choices it is told how to answer; the answer is shown after the question
// (a password as stars) so that the run's output says what was decided. The
// closing wait returns at once.
//
// A text prompt asked a second time means its default was refused (a login
// that failed, for instance): with no one to type another answer,
// NoOperatorError is raised instead of asking in a loop.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/console/console.h"

namespace ov::console {

struct NoOperatorError : Error {
  explicit NoOperatorError(const std::string& message) : Error(ErrorKind::Cancelled, message) {}
};

class UnattendedConsole : public Console {
 public:
  // `yes_no` answers the questions it names (by their message); `preferred`
  // lists choice texts, the first one offered by a choice question wins
  // (else the first choice, the default).
  UnattendedConsole(Console& inner, std::map<std::string, bool> yes_no, std::vector<std::string> preferred);

  void print(std::string_view text, Style style = Style::Plain) override;
  void print_spans(const std::vector<Span>& spans) override;
  void print_error_stream(std::string_view text) override;
  std::optional<std::string> ask_text(const std::string& message, const std::string& default_value,
                                      const Validator& validate = nullptr) override;
  std::optional<std::string> ask_password(const std::string& message, const std::string& default_value) override;
  std::optional<bool> ask_yes_no(const std::string& message, bool default_value) override;
  std::optional<std::string> ask_choice(const std::string& message, const std::vector<std::string>& choices) override;
  void wait_for_enter(const std::string& message) override;
  std::unique_ptr<Status> status(std::string_view message) override;
  bool is_terminal() const override { return inner_.is_terminal(); }
  BarBoard* bar_board() const override { return inner_.bar_board(); }

 private:
  void take_text_prompt(const std::string& message);

  Console& inner_;
  const std::map<std::string, bool> yes_no_;
  const std::vector<std::string> preferred_;
  std::mutex lock_;
  std::set<std::string> text_prompts_asked_;
};

}  // namespace ov::console
