// A small model of a VT100-like terminal screen, fed with what a program
// wrote to its terminal, so that tests can look at what an operator saw:
// the rows of the screen, the lines that scrolled off the top, whether any
// line ever wrapped at the right margin, and whether the cursor is shown.
//
// Understood: printable UTF-8 (one column per character), CR, LF (which
// also returns the cursor, as a terminal's default output processing does), BS, and
// the CSI sequences A B C D (cursor moves), K and J (erase), m (styles,
// ignored) and ?25l / ?25h (cursor). Anything else is skipped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ov::test {

class ScreenModel {
 public:
  ScreenModel(int columns, int rows);

  void feed(std::string_view bytes);

  // Every line ever shown: those scrolled off the top, then the screen's
  // rows, trailing blanks removed.
  std::vector<std::string> all_lines() const;
  // The screen's rows only.
  std::vector<std::string> screen_lines() const;
  // The lines that ran into the right margin and wrapped, as they stood.
  const std::vector<std::string>& wrapped_lines() const { return wrapped_; }
  bool cursor_visible() const { return cursor_visible_; }

 private:
  void put(const std::string& character);
  void line_feed();
  void control_sequence(std::string_view parameters, char final_byte);

  int columns_, rows_;
  std::vector<std::vector<std::string>> cells_;
  std::vector<std::string> scrolled_;
  int row_ = 0, column_ = 0;
  bool pending_wrap_ = false;
  std::vector<std::string> wrapped_;
  bool cursor_visible_ = true;
  std::string pending_;  // an incomplete sequence from the previous feed
};

}  // namespace ov::test
