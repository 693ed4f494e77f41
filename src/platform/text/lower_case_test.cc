#include "platform/text/lower_case.h"

#include <gtest/gtest.h>

namespace ov {
namespace {

// The two forms agree on every letter whose lower case is one character;
// the table holds the few where they part, and the bytes that are no text.
TEST(LowerCase, FullAndCharacterByCharacterForms) {
  struct Case {
    const char* name;
    std::string text;
    std::string full;
    std::string each_character;
  };
  const Case cases[] = {
      {"ASCII", "Incluse - AP", "incluse - ap", "incluse - ap"},
      {"accented capitals", "PRÉ-INCLUSE ÀÇÑ", "pré-incluse àçñ", "pré-incluse àçñ"},
      {"German sharp s has no other lower case", "STRAßE ẞ", "straße ß", "straße ß"},
      {"Turkish dotted capital I", "İSTANBUL", "i\u0307stanbul", "istanbul"},
      {"Turkish dotless small i stays", "ı", "ı", "ı"},
      {"Greek final sigma", "ΟΔΟΣ ΣΑ", "οδος σα", "οδοσ σα"},
      {"outside the basic plane (Deseret, Adlam)", "\U00010400\U0001E900", "\U00010428\U0001E922",
       "\U00010428\U0001E922"},
      {"Georgian Mtavruli", "\u1C90", "\u10D0", "\u10D0"},
      {"a lone continuation byte and a cut sequence", "A\x80" "B\xC3", "a\uFFFDb\uFFFD", "a\x80" "b\xC3"},
      {"overlong form of A is no letter", "\xC1\x81", "\uFFFD\uFFFD", "\xC1\x81"},
      {"surrogate and beyond U+10FFFF", "\xED\xA0\x80\xF5\x80\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD",
       "\xED\xA0\x80\xF5\x80\x80\x80"},
      {"NUL kept", std::string("A\0B", 3), std::string("a\0b", 3), std::string("a\0b", 3)},
      {"empty", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lower_case(c.text), c.full) << c.name;
    EXPECT_EQ(lower_case_each_character(c.text), c.each_character) << c.name;
  }
}

}  // namespace
}  // namespace ov
