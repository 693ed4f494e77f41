#include "platform/console/terminal_output.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/text/ascii.h"

namespace ov::console {

std::mutex& terminal_output_lock() {
  static std::mutex lock;
  return lock;
}

int terminal_columns() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

int terminal_rows() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) return size.ws_row;
  return 24;
}

bool no_color_requested() { return std::getenv("NO_COLOR") != nullptr; }

bool term_moves_cursor(const char* term) {
  return term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
}

bool locale_is_utf8(const char* lc_all, const char* lc_ctype, const char* lang) {
  const char* name = "C";
  for (const char* candidate : {lc_all, lc_ctype, lang}) {
    if (candidate != nullptr && *candidate != '\0') {
      name = candidate;
      break;
    }
  }
  const std::string lowered = ascii_lower(name);
  return lowered.find("utf-8") != std::string::npos || lowered.find("utf8") != std::string::npos;
}

TerminalTraits terminal_traits() {
  return {::isatty(STDOUT_FILENO) == 1, term_moves_cursor(std::getenv("TERM")),
          locale_is_utf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"))};
}

std::string ascii_text(std::string_view text) {
  static const std::pair<std::string_view, std::string_view> fallbacks[] = {
      {"✓", "+"}, {"⚠", "!"}, {"✗", "x"}, {"═", "="}, {"─", "-"}, {"→", "->"}, {"…", "..."}, {"»", ">"}};
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) {
      out += text[at++];
      continue;
    }
    std::size_t length = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    length = std::min(length, text.size() - at);
    const std::string_view character = text.substr(at, length);
    std::string_view shown = "?";
    for (const auto& [symbol, ascii] : fallbacks)
      if (symbol == character) shown = ascii;
    out += shown;
    at += length;
  }
  return out;
}

}  // namespace ov::console
