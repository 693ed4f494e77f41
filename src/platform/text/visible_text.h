// Text from outside the program (service answers, files, error descriptions)
// made safe to show on a terminal or to write as one log line: characters
// that a terminal obeys instead of showing are written as visible escapes.
//
// Escaped: C0 controls (\x00 to \x1f, with \n and \r written as such), DEL
// (\x7f), C1 controls (\u0080 to \u009f), the bidirectional overrides and
// isolates (\u202a to \u202e, \u2066 to \u2069), and bytes that are not
// UTF-8 (\xHH: a lone byte 0x9b is a control sequence to some terminals).
// Tab is kept; a line feed is kept or escaped, as asked. Everything else,
// backslashes included, is kept as it is, so text without such characters
// comes back byte for byte.
#pragma once

#include <string>
#include <string_view>

namespace ov {

enum class LineFeeds { Keep, Escape };

std::string visible_text(std::string_view text, LineFeeds line_feeds = LineFeeds::Keep);

// The text as one line: visible_text with line feeds escaped.
inline std::string visible_line(std::string_view text) { return visible_text(text, LineFeeds::Escape); }

}  // namespace ov
