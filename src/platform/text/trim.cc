#include "platform/text/trim.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace ov {

std::string trim_unicode_white_space(std::string_view text) {
  const auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  int32_t begin = 0, end = unicode.length();
  while (begin < end && u_isUWhiteSpace(unicode.char32At(begin))) begin = unicode.moveIndex32(begin, 1);
  while (end > begin) {
    const int32_t previous = unicode.moveIndex32(end, -1);
    if (!u_isUWhiteSpace(unicode.char32At(previous))) break;
    end = previous;
  }
  std::string out;
  unicode.tempSubStringBetween(begin, end).toUTF8String(out);
  return out;
}

}  // namespace ov
