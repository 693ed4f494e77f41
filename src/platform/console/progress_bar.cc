#include "platform/console/progress_bar.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include <fmt/format.h>

#include "platform/console/raw_terminal.h"
#include "platform/console/terminal_output.h"

namespace ov::console {
namespace {

constexpr auto REDRAW_INTERVAL = std::chrono::milliseconds(100);
// Eighths of a block, for the partly filled cell at the bar's tip.
const char* const PARTIAL_BLOCKS[] = {"", "▏", "▎", "▍", "▌", "▋", "▊", "▉"};
constexpr const char* FULL_BLOCK = "█";

std::string right_aligned(const std::string& text, std::size_t width) {
  std::size_t length = character_count(text);
  return length >= width ? text : std::string(width - length, ' ') + text;
}

std::string bar_cells(double fraction, int width) {
  if (width <= 0) return "";
  fraction = std::clamp(fraction, 0.0, 1.0);
  auto eighths = static_cast<std::int64_t>(fraction * width * 8);
  auto full = static_cast<int>(eighths / 8);
  auto partial = static_cast<int>(eighths % 8);
  std::string cells;
  for (int i = 0; i < full; ++i) cells += FULL_BLOCK;
  int used = full;
  if (full < width && partial > 0) {
    cells += PARTIAL_BLOCKS[partial];
    ++used;
  }
  cells.append(static_cast<std::size_t>(width - used), ' ');
  return cells;
}

}  // namespace

std::size_t character_count(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(),
                                                [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string first_characters(const std::string& text, std::size_t count) {
  auto points = utf8_code_points(text);
  if (points.size() <= count) return text;
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += points[i];
  return out;
}

std::string left_aligned(const std::string& text, std::size_t width) {
  std::size_t length = character_count(text);
  return length >= width ? text : text + std::string(width - length, ' ');
}

std::string format_interval(double seconds) {
  auto whole = static_cast<std::int64_t>(std::max(0.0, seconds));
  std::int64_t minutes = whole / 60, secs = whole % 60;
  std::int64_t hours = minutes / 60;
  minutes %= 60;
  if (hours > 0) return fmt::format("{:d}:{:02d}:{:02d}", hours, minutes, secs);
  return fmt::format("{:02d}:{:02d}", minutes, secs);
}

std::string format_bar_line(const BarSnapshot& s, const BarLayout& layout, int line_width) {
  double fraction = s.total > 0 ? static_cast<double>(s.count) / static_cast<double>(s.total) : 1.0;
  bool rate_known = s.count > 0 && s.elapsed_seconds > 0;
  double rate = rate_known ? static_cast<double>(s.count) / s.elapsed_seconds : 0;
  std::string remaining =
      rate_known && s.total > 0 ? format_interval(static_cast<double>(std::max<std::int64_t>(0, s.total - s.count)) / rate)
                                : "?";
  std::string rate_text = rate_known ? fmt::format("{:.2f}{}/s", rate, s.unit) : fmt::format("?{}/s", s.unit);

  std::string left = fmt::format("{}: {:3.0f}%|", s.description, fraction * 100);
  std::string right = fmt::format(" {}/{} [{}<{}, {}]{}", right_aligned(std::to_string(s.count), layout.count_width),
                                  left_aligned(std::to_string(s.total), layout.total_width),
                                  left_aligned(format_interval(s.elapsed_seconds), layout.time_width),
                                  right_aligned(remaining, layout.time_width),
                                  right_aligned(rate_text, layout.rate_width), s.suffix);
  int bar_width = line_width - static_cast<int>(character_count(left) + character_count(right));
  return left + bar_cells(fraction, bar_width) + right;
}

ProgressBar::ProgressBar(BarOptions options, std::ostream* out) : options_(std::move(options)), out_(out) {
  std::lock_guard g(lock_);
  draw_locked(false);
}

ProgressBar::~ProgressBar() { close(); }

void ProgressBar::advance(std::int64_t items) {
  std::lock_guard g(lock_);
  if (closed_) return;
  count_ += items;
  draw_locked(false);
}

void ProgressBar::close() {
  std::lock_guard g(lock_);
  if (closed_) return;
  closed_ = true;
  draw_locked(true);
}

std::int64_t ProgressBar::count() const {
  std::lock_guard g(lock_);
  return count_;
}

bool ProgressBar::closed() const {
  std::lock_guard g(lock_);
  return closed_;
}

BarSnapshot ProgressBar::snapshot() const {
  std::lock_guard g(lock_);
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  return {options_.description, options_.unit, count_, options_.total, elapsed, ""};
}

void ProgressBar::draw_locked(bool final_draw) {
  if (!out_) return;
  auto now = std::chrono::steady_clock::now();
  bool complete = count_ >= options_.total;
  if (!final_draw && !complete && last_draw_ != std::chrono::steady_clock::time_point{} &&
      now - last_draw_ < REDRAW_INTERVAL) {
    return;
  }
  last_draw_ = now;
  if (final_draw && !options_.leave) {
    write_at_row("\x1b[2K");
    return;
  }
  BarSnapshot s{options_.description, options_.unit, count_, options_.total,
                std::chrono::duration<double>(now - started_).count(), ""};
  // One column short of the width: a line that fills the last column makes
  // some terminals wrap and shifts every row below.
  write_at_row(format_bar_line(s, options_.layout, terminal_columns() - 1) + "\x1b[K");
  if (final_draw && options_.row == 0) {
    std::lock_guard g(terminal_output_lock());
    *out_ << '\n' << std::flush;
  }
}

void ProgressBar::write_at_row(const std::string& text) {
  // Step down with line feeds (they scroll at the bottom of the screen, where
  // cursor moves would not), write, then go back up to the cursor's row.
  std::string sequence(static_cast<std::size_t>(std::max(0, options_.row)), '\n');
  sequence += "\r" + text;
  if (options_.row > 0) sequence += fmt::format("\x1b[{}A", options_.row);
  sequence += "\r";
  std::lock_guard g(terminal_output_lock());
  *out_ << sequence << std::flush;
}

std::unique_ptr<ProgressBar> open_progress_bar(const Console& console, BarOptions options) {
  return std::make_unique<ProgressBar>(std::move(options), console.is_terminal() ? &std::cout : nullptr);
}

}  // namespace ov::console
