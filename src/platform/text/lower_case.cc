#include "platform/text/lower_case.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "platform/text/ascii.h"
#include "platform/text/utf8.h"

namespace ov {

std::string lower_case(std::string_view text) {
  auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

std::string lower_case_each_character(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t at = 0; at < length;) {
    if (bytes[at] < 0x80) {
      out += ascii_lower(text[at++]);
      continue;
    }
    const int32_t start = at;
    UChar32 code;
    U8_NEXT(bytes, at, length, code);
    if (code < 0)
      out.append(text.substr(start, at - start));
    else
      append_utf8(out, static_cast<std::uint32_t>(u_tolower(code)));
  }
  return out;
}

}  // namespace ov
