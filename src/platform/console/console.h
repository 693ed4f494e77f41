// The operator's console: styled lines, prompts and a status spinner.
//
// This is a seam: the program uses TerminalConsole (terminal_console.h), the
// tests use RecordingConsole (recording_console.h), which keeps every line
// and answers prompts from a script.
//
// Colours and animation appear only when standard output is a terminal and
// NO_COLOR is unset; otherwise lines are plain text.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ov::console {

class BarBoard;

enum class Style {
  Plain,
  Critical,  // bold red
  Warning,   // yellow (the caller writes the "⚠")
  Success,   // green (the caller writes the "✓")
  Banner,    // bold cyan, section banners with "═══"
  Dim,       // debug notes
  Bold,
  Red,
  Green,
  Yellow,
  Cyan,
  BoldGreen,
  BoldYellow,
};

// A piece of a line with its own style.
struct Span {
  std::string text;
  Style style = Style::Plain;
};

// A running status line with a spinner; it disappears when destroyed.
struct Status {
  virtual ~Status() = default;
  virtual void update(std::string_view message) = 0;
};

struct Console {
  virtual ~Console() = default;

  // One line (a line break is added).
  virtual void print(std::string_view text, Style style = Style::Plain) = 0;
  // One line made of differently styled pieces.
  virtual void print_spans(const std::vector<Span>& spans) = 0;
  // Text to the error stream (traces).
  virtual void print_error_stream(std::string_view text) = 0;

  // Prompts. An absent answer means "no answer": end of input or an
  // operator interrupt at the prompt.
  using Validator = std::function<bool(const std::string&)>;
  virtual std::optional<std::string> ask_text(const std::string& message, const std::string& default_value,
                                              const Validator& validate = nullptr) = 0;
  virtual std::optional<std::string> ask_password(const std::string& message, const std::string& default_value) = 0;
  virtual std::optional<bool> ask_yes_no(const std::string& message, bool default_value) = 0;
  // Returns the chosen text.
  virtual std::optional<std::string> ask_choice(const std::string& message,
                                                const std::vector<std::string>& choices) = 0;
  // Shows `message` and waits for Enter (or end of input).
  virtual void wait_for_enter(const std::string& message) = 0;

  // A status line with a spinner while a long operation runs.
  virtual std::unique_ptr<Status> status(std::string_view message) = 0;

  // True when output goes to a terminal (bars and animation are drawn).
  virtual bool is_terminal() const = 0;

  // Where progress bars and the status line under them are drawn; nullptr
  // when nothing is drawn (output is not a terminal).
  virtual BarBoard* bar_board() const { return nullptr; }
};

}  // namespace ov::console
