// A Console for tests: it keeps every printed line as plain text with its
// style, answers prompts from a scripted queue, and records the prompts it
// was asked.
//
// Scripted answers are read the way TerminalConsole reads typed lines when
// its input is not a terminal: an empty answer takes the prompt's default
// (the first choice for a choice), a refused answer (validator, unknown
// yes/no word, unknown choice) makes the prompt take the next answer, and an
// empty queue or a scripted "no answer" is no answer. Thread-safe: workers
// may print while the driver prompts.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/console/console.h"

namespace ov::console {

struct RecordedLine {
  std::string text;              // the whole line, spans joined
  Style style = Style::Plain;    // the style of the first span for print_spans
  std::vector<Span> spans;       // the pieces (one for print)
};

class RecordingConsole : public Console {
 public:
  explicit RecordingConsole(bool terminal = false) : terminal_(terminal) {}

  // Script the next answers, in order.
  RecordingConsole& answer(std::string text);
  RecordingConsole& answer_no_answer();  // end of input / operator interrupt

  // What happened.
  std::vector<RecordedLine> lines() const;
  std::vector<std::string> texts() const;          // the lines' texts
  std::string output() const;                      // every line, each followed by "\n"
  bool has_line(const std::string& text) const;    // an exact line
  std::vector<std::string> prompts() const;        // prompt messages, in order
  std::vector<std::string> error_stream() const;   // text sent to the error stream
  std::vector<std::string> status_messages() const;  // status openings and updates
  std::size_t pending_answers() const;

  // Console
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
  bool is_terminal() const override { return terminal_; }

 private:
  std::optional<std::optional<std::string>> next_answer_locked();  // outer empty: queue exhausted
  std::optional<std::string> take_line(const std::string& message);
  void record_status(std::string_view message);

  friend struct RecordingStatus;
  mutable std::mutex lock_;
  bool terminal_;
  std::deque<std::optional<std::string>> answers_;
  std::vector<RecordedLine> lines_;
  std::vector<std::string> prompts_;
  std::vector<std::string> error_stream_;
  std::vector<std::string> statuses_;
};

}  // namespace ov::console
