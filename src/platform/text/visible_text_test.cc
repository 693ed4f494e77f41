#include "platform/text/visible_text.h"

#include <gtest/gtest.h>

namespace ov {
namespace {

TEST(VisibleText, CharactersATerminalWouldObeyAreShownAsEscapes) {
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
    std::string as_line;
  };
  const Case cases[] = {
      {"plain text with accents, tab and backslash", "Hôpital\tC:\\data – ✓", "Hôpital\tC:\\data – ✓",
       "Hôpital\tC:\\data – ✓"},
      {"line feed", "a\nb", "a\nb", "a\\nb"},
      {"carriage return and a forged log line", "x\r\n2026-01-01 - CRITICAL - y", "x\\r\n2026-01-01 - CRITICAL - y",
       "x\\r\\n2026-01-01 - CRITICAL - y"},
      {"escape sequence", "\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m", "\\x1b[31mred\\x1b[0m"},
      {"NUL, BEL and DEL", std::string("a\0b\x07" "c\x7f", 6), "a\\x00b\\x07c\\x7f", "a\\x00b\\x07c\\x7f"},
      {"C1 controls", "a\u0085b\u009bc", "a\\u0085b\\u009bc", "a\\u0085b\\u009bc"},
      {"bidirectional overrides and isolates", "a\u202eb\u202ac\u2066d\u2069", "a\\u202eb\\u202ac\\u2066d\\u2069",
       "a\\u202eb\\u202ac\\u2066d\\u2069"},
      {"neighbours of the overrides stay", "\u2029\u202f\u2065\u206a", "\u2029\u202f\u2065\u206a",
       "\u2029\u202f\u2065\u206a"},
      {"bytes that are not UTF-8", "a\x9b" "b\xc3", "a\\x9bb\\xc3", "a\\x9bb\\xc3"},
      {"overlong encoding of ESC", "\xc0\x9b", "\\xc0\\x9b", "\\xc0\\x9b"},
      {"empty", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(visible_text(c.text), c.shown);
    EXPECT_EQ(visible_line(c.text), c.as_line);
    EXPECT_EQ(visible_text(visible_line(c.text)), visible_line(c.text));  // nothing left to escape
  }
}

}  // namespace
}  // namespace ov
