// Progress bars on fixed console rows, tqdm-like:
//
//   Overall Progress                                    :  42%|█████▎     1234/2938 [01:05   <   01:30,  18.98incl./s]
//
// A bar is drawn only when standard output is a terminal. Rows count from the
// line where the cursor stands (row 0, where the first bar opened): a bar on
// row r is drawn by stepping r lines down and back up, so several bars stay
// in place one under the other while the cursor never leaves row 0. Off a
// terminal nothing is drawn; the counts are still kept.
#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>

#include "platform/console/console.h"

namespace ov::console {

// Minimum widths of the numeric parts of a bar line.
struct BarLayout {
  int count_width = 4;      // items done, right-aligned
  int total_width = 4;      // total, left-aligned
  int time_width = 8;       // elapsed left-aligned, remaining right-aligned
  int rate_width = 10;      // rate, right-aligned
};

// What a bar line shows at one moment.
struct BarSnapshot {
  std::string description;
  std::string unit;
  std::int64_t count = 0;
  std::int64_t total = 0;
  double elapsed_seconds = 0;
  std::string suffix;
};

// The whole line for a snapshot, `line_width` columns wide when it fits
// (the bar fills what the other parts leave; longer parts push it wider).
std::string format_bar_line(const BarSnapshot& snapshot, const BarLayout& layout, int line_width);

// "MM:SS", or "H:MM:SS" from one hour on.
std::string format_interval(double seconds);

// Text helpers for descriptions, counting characters (code points), not
// bytes, so that accented names line up.
std::string first_characters(const std::string& text, std::size_t count);
std::string left_aligned(const std::string& text, std::size_t width);
std::size_t character_count(const std::string& text);

struct BarOptions {
  std::string description;
  std::string unit;
  std::int64_t total = 0;
  int row = 0;          // rows below the cursor line
  bool leave = true;    // stays on screen when closed; otherwise its row is cleared
  BarLayout layout;
};

class ProgressBar {
 public:
  // `out` is where the bar is drawn, or nullptr to draw nothing.
  ProgressBar(BarOptions options, std::ostream* out);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void advance(std::int64_t items = 1);
  // Draws the final state (kept or cleared); later calls do nothing.
  void close();

  std::int64_t count() const;
  std::int64_t total() const { return options_.total; }
  bool closed() const;
  BarSnapshot snapshot() const;

 private:
  void draw_locked(bool final_draw);
  void write_at_row(const std::string& text);

  BarOptions options_;
  std::ostream* out_;
  const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  mutable std::mutex lock_;
  std::int64_t count_ = 0;
  bool closed_ = false;
  std::chrono::steady_clock::time_point last_draw_{};
};

// Opens a bar that draws on standard output when `console` is a terminal.
std::unique_ptr<ProgressBar> open_progress_bar(const Console& console, BarOptions options);

}  // namespace ov::console
