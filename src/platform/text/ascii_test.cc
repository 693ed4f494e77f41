#include "platform/text/ascii.h"

#include <gtest/gtest.h>

#include <cctype>

#include "platform/text/trim.h"

namespace ov {
namespace {

// Only A-Z and a-z change: the bytes next to them in the table ('@', '[',
// '`', '{'), the UTF-8 bytes of "É" and "é" (whose Latin-1 values are
// letters) and stray bytes such as 0xC9 alone are kept.
TEST(Ascii, CaseChangesOnlyTheAsciiLetters) {
  struct Case {
    const char* name;
    std::string text, lower, upper;
  };
  const Case cases[] = {
      {"letters", "Sheet1!aZ", "sheet1!az", "SHEET1!AZ"},
      {"neighbours of the letters", "@[`{", "@[`{", "@[`{"},
      {"UTF-8 letters", "PRÉ-incluse", "prÉ-incluse", "PRÉ-INCLUSE"},
      {"Latin-1 bytes", "\xC9\xE9\xFF", "\xC9\xE9\xFF", "\xC9\xE9\xFF"},
      {"NUL and controls", std::string("A\0\x7F", 3), std::string("a\0\x7F", 3), std::string("A\0\x7F", 3)},
      {"empty", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ascii_lower(c.text), c.lower) << c.name;
    EXPECT_EQ(ascii_upper(c.text), c.upper) << c.name;
  }
}

TEST(Ascii, ComparisonIgnoresOnlyAsciiCase) {
  struct Case {
    std::string a, b;
    bool equal, a_starts_with_b;
  };
  const Case cases[] = {
      {"Content-Type", "content-TYPE", true, true},
      {"xl/Workbook.xml", "XL/workbook.XML", true, true},
      {"_xlfn.XLOOKUP", "_XLFN.", false, true},
      {"TRUE", "true ", false, false},
      {"É", "é", false, false},            // no Unicode case
      {"\xC9", "\xE9", false, false},      // nor Latin-1 case
      {"@", "`", false, false},            // 0x40 and 0x60 differ by the case bit alone
      {"[", "{", false, false},
      {"", "", true, true},
      {"ab", "abc", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ascii_equals_ignoring_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(ascii_equals_ignoring_case(c.b, c.a), c.equal) << c.b << " / " << c.a;
    EXPECT_EQ(ascii_starts_with_ignoring_case(c.a, c.b), c.a_starts_with_b) << c.a << " / " << c.b;
  }
}

// Each class at its boundaries ('/' and ':' round the digits, '@' '[' '`'
// '{' round the letters, \b and \x0E round \t-\r) and on bytes with the
// high bit set, which as a plain char are negative here: the UTF-8 bytes
// of "é" and of the no-break space, and the Latin-1 digit-like and letter
// bytes, belong to no class.
TEST(Ascii, ClassesHoldOnlyTheirAsciiBytes) {
  struct Case {
    char c;
    bool digit, letter, alnum, space;
  };
  const Case cases[] = {
      {'0', true, false, true, false},    {'9', true, false, true, false},    {'/', false, false, false, false},
      {':', false, false, false, false},  {'A', false, true, true, false},    {'Z', false, true, true, false},
      {'a', false, true, true, false},    {'z', false, true, true, false},    {'@', false, false, false, false},
      {'[', false, false, false, false},  {'`', false, false, false, false},  {'{', false, false, false, false},
      {'_', false, false, false, false},  {' ', false, false, false, true},   {'\t', false, false, false, true},
      {'\n', false, false, false, true},  {'\v', false, false, false, true},  {'\f', false, false, false, true},
      {'\r', false, false, false, true},  {'\b', false, false, false, false}, {'\x0E', false, false, false, false},
      {'\0', false, false, false, false}, {'\x7F', false, false, false, false}, {'\x80', false, false, false, false},
      {'\xA0', false, false, false, false}, {'\xB2', false, false, false, false}, {'\xC2', false, false, false, false},
      {'\xC3', false, false, false, false}, {'\xE9', false, false, false, false}, {'\xFF', false, false, false, false},
  };
  for (const Case& c : cases) {
    const int byte = static_cast<unsigned char>(c.c);
    EXPECT_EQ(is_ascii_digit(c.c), c.digit) << byte;
    EXPECT_EQ(is_ascii_letter(c.c), c.letter) << byte;
    EXPECT_EQ(is_ascii_alnum(c.c), c.alnum) << byte;
    EXPECT_EQ(is_ascii_space(c.c), c.space) << byte;
  }
}

// Over all 256 bytes the classes are the C locale's, which the program has
// always run in, read on the byte as unsigned char; and each white space is
// the set its trim function removes: C's six, and XML's four without \v and
// \f.
TEST(Ascii, ClassesAreTheCLocalesOnEveryByte) {
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    EXPECT_EQ(is_ascii_digit(c), std::isdigit(byte) != 0) << byte;
    EXPECT_EQ(is_ascii_letter(c), std::isalpha(byte) != 0) << byte;
    EXPECT_EQ(is_ascii_alnum(c), std::isalnum(byte) != 0) << byte;
    EXPECT_EQ(is_ascii_space(c), std::isspace(byte) != 0) << byte;
    EXPECT_EQ(is_ascii_space(c), trim_ascii_white_space(std::string(1, c)).empty()) << byte;
    EXPECT_EQ(is_blank_or_line_end(c), trim_blanks_and_line_ends(std::string(1, c)).empty()) << byte;
  }
  EXPECT_FALSE(is_blank_or_line_end('\v'));
  EXPECT_FALSE(is_blank_or_line_end('\f'));
}

TEST(Ascii, AllDigitsTakesOnlyZeroToNine) {
  const std::pair<std::string, bool> cases[] = {
      {"0123456789", true}, {"", true},       {"12a", false},       {" 12", false}, {"-1", false},
      {"1.5", false},       {"1\xB2", false}, {"\xD9\xA3", false}, {std::string("1\0", 2), false},
  };
  for (const auto& [text, digits] : cases) EXPECT_EQ(all_ascii_digits(text), digits) << text;
}

// The neighbours of each range in the table ('/', ':', '@', 'G', '`', 'g')
// and a digit or letter with the high bit set are no digits.
TEST(Ascii, HexDigitsAreTheTwentyTwoOfEitherCase) {
  const std::pair<char, int> cases[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},
                                        {'/', -1}, {':', -1}, {'@', -1}, {'G', -1}, {'`', -1}, {'g', -1},
                                        {'x', -1}, {' ', -1}, {'\0', -1}, {'\xB0', -1}, {'\xC1', -1}, {'\xE6', -1}};
  for (const auto& [c, value] : cases) {
    EXPECT_EQ(hex_digit_value(c), value) << int(static_cast<unsigned char>(c));
    EXPECT_EQ(is_hex_digit(c), value >= 0) << int(static_cast<unsigned char>(c));
  }
  int digits = 0;
  for (int byte = 0; byte < 256; ++byte) digits += is_hex_digit(static_cast<char>(byte)) ? 1 : 0;
  EXPECT_EQ(digits, 22);
}

TEST(Ascii, LowerHexDigitsAreTheSixteenInOrder) {
  std::string all;
  for (unsigned value = 0; value < 16; ++value) all += lower_hex_digit(value);
  EXPECT_EQ(all, "0123456789abcdef");
}

}  // namespace
}  // namespace ov
