#include "platform/text/visible_text.h"

#include <cstdint>

#include <fmt/format.h>

namespace ov {
namespace {

// Length of the UTF-8 sequence at `text[i]` and its code point; 0 when the
// bytes there are not a well-formed sequence.
std::size_t utf8_sequence(std::string_view text, std::size_t i, std::uint32_t& code_point) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || i + length > text.size()) return 0;
  code_point = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code_point = (code_point << 6) | (byte(i + k) & 0x3F);
  }
  static constexpr std::uint32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code_point < SMALLEST[length] || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF))
    return 0;  // overlong, beyond Unicode, or a surrogate
  return length;
}

bool is_hidden(std::uint32_t c, LineFeeds line_feeds) {
  if (c == '\t') return false;
  if (c == '\n') return line_feeds == LineFeeds::Escape;
  return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

std::string escape_of(std::uint32_t c) {
  if (c == '\n') return "\\n";
  if (c == '\r') return "\\r";
  if (c < 0x80) return fmt::format("\\x{:02x}", c);
  return fmt::format("\\u{:04x}", c);
}

}  // namespace

std::string visible_text(std::string_view text, LineFeeds line_feeds) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::uint32_t c = 0;
    std::size_t length = utf8_sequence(text, i, c);
    if (length == 0) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    if (is_hidden(c, line_feeds)) out += escape_of(c);
    else out.append(text, i, length);
    i += length;
  }
  return out;
}

}  // namespace ov
