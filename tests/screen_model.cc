/*
 * Replays a program's terminal output onto a grid of cells, each holding one character as a UTF-8
 * string. feed cuts the bytes into escape sequences, control characters and printable characters
 * and passes them to control_sequence, line_feed and put, which share the cursor and the
 * pending_wrap_ flag. An incomplete tail waits in pending_ for the next call, so the output may be
 * fed in chunks cut anywhere. Rows pushed off the top move to scrolled_, which all_lines puts
 * ahead of the rows still on screen.
 */
#include "screen_model.h"

#include <algorithm>
#include <cstdlib>

namespace ov::test {
namespace {

std::string trimmed_right(std::string line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// atoi stops at the first character that is not a digit, so "2;5" gives 2.
int number_or(std::string_view text, int fallback) {
  if (text.empty()) return fallback;
  return std::atoi(std::string(text).c_str());
}

// The high bits of the first byte give the length: 0xE2, which starts "✓", masks to 0xE0 and means
// 3 bytes. ASCII and stray continuation bytes count as 1.
std::size_t utf8_length(unsigned char lead) {
  return (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
}

}  // namespace

ScreenModel::ScreenModel(int columns, int rows)
    : columns_(columns), rows_(rows), cells_(static_cast<std::size_t>(rows),
                                             std::vector<std::string>(static_cast<std::size_t>(columns), " ")) {}

// On the last row the cursor stays put and the grid moves up instead, so cells_ keeps exactly
// rows_ rows. The column is left to the caller.
void ScreenModel::line_feed() {
  if (row_ + 1 < rows_) {
    ++row_;
    return;
  }
  std::string top;
  for (const auto& cell : cells_.front()) top += cell;
  scrolled_.push_back(trimmed_right(top));
  cells_.erase(cells_.begin());
  cells_.emplace_back(static_cast<std::size_t>(columns_), " ");
}

void ScreenModel::put(const std::string& character) {
  // The wrap waits for the next character, as on a VT100. With 80 columns the 80th character only
  // sets the flag; a line feed then clears it, and only an 81st character records the row as
  // wrapped.
  if (pending_wrap_) {
    std::string row;
    for (const auto& cell : cells_[static_cast<std::size_t>(row_)]) row += cell;
    wrapped_.push_back(row);
    column_ = 0;
    line_feed();
    pending_wrap_ = false;
  }
  cells_[static_cast<std::size_t>(row_)][static_cast<std::size_t>(column_)] = character;
  if (column_ + 1 < columns_) {
    ++column_;
  } else {
    pending_wrap_ = true;
  }
}

void ScreenModel::control_sequence(std::string_view parameters, char final_byte) {
  if (parameters == "?25l") cursor_visible_ = false;
  if (parameters == "?25h") cursor_visible_ = true;
  if (!parameters.empty() && parameters[0] == '?') return;
  int n = number_or(parameters, 1);
  auto& line = cells_[static_cast<std::size_t>(row_)];
  auto blank_from = [&](std::vector<std::string>& row, int from) {
    for (int c = std::max(0, from); c < columns_; ++c) row[static_cast<std::size_t>(c)] = " ";
  };
  switch (final_byte) {
    case 'A': row_ = std::max(0, row_ - n); break;
    case 'B': row_ = std::min(rows_ - 1, row_ + n); break;
    case 'C': column_ = std::min(columns_ - 1, column_ + n); break;
    case 'D': column_ = std::max(0, column_ - n); break;
    case 'K':
      if (parameters.empty() || parameters == "0") blank_from(line, column_);
      if (parameters == "2") blank_from(line, 0);
      break;
    case 'J':
      blank_from(line, column_);
      for (int r = row_ + 1; r < rows_; ++r) blank_from(cells_[static_cast<std::size_t>(r)], 0);
      break;
    default: break;
  }
  // A style change leaves the wait for a wrap standing, so resetting a colour after a full row
  // does not hide the wrap that the next character causes.
  if (final_byte != 'm') pending_wrap_ = false;
}

void ScreenModel::feed(std::string_view bytes) {
  std::string text = pending_ + std::string(bytes);
  pending_.clear();
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 0x1b) {
      if (i + 1 >= text.size()) {
        pending_ = text.substr(i);
        return;
      }
      if (text[i + 1] != '[') {
        i += 2;
        continue;
      }
      // A final byte from 0x40 to 0x7e ends the sequence: for ESC [ 2 K the parameters are "2" and
      // the final byte is 'K'.
      std::size_t end = i + 2;
      while (end < text.size() && !(text[end] >= 0x40 && text[end] <= 0x7e)) ++end;
      if (end >= text.size()) {
        pending_ = text.substr(i);
        return;
      }
      control_sequence(std::string_view(text).substr(i + 2, end - i - 2), text[end]);
      i = end + 1;
    } else if (c == '\r') {
      column_ = 0;
      pending_wrap_ = false;
      ++i;
    } else if (c == '\n') {
      // A terminal's default output processing (ONLCR) sends CR LF for LF.
      column_ = 0;
      line_feed();
      pending_wrap_ = false;
      ++i;
    } else if (c == '\b') {
      column_ = std::max(0, column_ - 1);
      ++i;
    } else if (c < 0x20) {
      ++i;
    } else {
      std::size_t length = utf8_length(c);
      // The chunk ended inside a character, so its first bytes are kept until the rest arrives.
      if (i + length > text.size()) {
        pending_ = text.substr(i);
        return;
      }
      put(text.substr(i, length));
      i += length;
    }
  }
}

std::vector<std::string> ScreenModel::screen_lines() const {
  std::vector<std::string> lines;
  for (const auto& row : cells_) {
    std::string line;
    for (const auto& cell : row) line += cell;
    lines.push_back(trimmed_right(line));
  }
  return lines;
}

std::vector<std::string> ScreenModel::all_lines() const {
  std::vector<std::string> lines = scrolled_;
  for (auto& line : screen_lines()) lines.push_back(std::move(line));
  return lines;
}

}  // namespace ov::test
