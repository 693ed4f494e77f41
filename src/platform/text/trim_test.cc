#include "platform/text/trim.h"

#include <gtest/gtest.h>

namespace ov {
namespace {

// One text through every set: what each one removes, and what it keeps,
// is the difference between them.
TEST(Trim, EachSetRemovesItsOwnCharactersFromBothEndsOnly) {
  struct Case {
    const char* name;
    std::string text;
    std::string blanks, line_ends, ascii, nbsp, unicode;
  };
  const std::string nbsp = "\xC2\xA0", ideographic = "\u3000";
  const Case cases[] = {
      {"nothing to remove", "a b", "a b", "a b", "a b", "a b", "a b"},
      {"empty", "", "", "", "", "", ""},
      {"only blanks", " \t ", "", "", "", "", ""},
      {"inner white space stays", " a \t b\n", "a \t b\n", "a \t b", "a \t b", "a \t b", "a \t b"},
      {"line ends", "\r\n5\r\n", "\r\n5\r\n", "5", "5", "5", "5"},
      {"form feed and vertical tab", "\v\f5\f", "\v\f5\f", "\v\f5\f", "5", "5", "5"},
      {"no-break spaces mixed with blanks", " " + nbsp + " x" + nbsp + "\t" + nbsp, nbsp + " x" + nbsp + "\t" + nbsp,
       nbsp + " x" + nbsp + "\t" + nbsp, nbsp + " x" + nbsp + "\t" + nbsp, "x", "x"},
      {"ideographic space", ideographic + "x" + ideographic, ideographic + "x" + ideographic,
       ideographic + "x" + ideographic, ideographic + "x" + ideographic, ideographic + "x" + ideographic, "x"},
      {"half a no-break space", "x\xC2", "x\xC2", "x\xC2", "x\xC2", "x\xC2", "x\uFFFD"},
      {"NUL is no white space", std::string("\0x", 2), std::string("\0x", 2), std::string("\0x", 2),
       std::string("\0x", 2), std::string("\0x", 2), std::string("\0x", 2)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trim_blanks(c.text), c.blanks) << c.name;
    EXPECT_EQ(trim_blanks_and_line_ends(c.text), c.line_ends) << c.name;
    EXPECT_EQ(trim_ascii_white_space(c.text), c.ascii) << c.name;
    EXPECT_EQ(trim_ascii_white_space_and_nbsp(c.text), c.nbsp) << c.name;
    EXPECT_EQ(trim_unicode_white_space(c.text), c.unicode) << c.name;
  }
}

TEST(Trim, AnyOfTakesTheGivenCharacters) {
  EXPECT_EQ(trim_any_of("'\"Sheet 1\"'", "'\""), "Sheet 1");
  EXPECT_EQ(trim_any_of("xx", "x"), "");
  EXPECT_EQ(trim_any_of("abc", ""), "abc");
}

}  // namespace
}  // namespace ov
