#include "quality_checks/text_case.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace ov::quality_checks {

std::string unicode_lower(std::string_view text) {
  auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale: no Turkish or Lithuanian special cases, whatever the
  // operator's locale.
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace ov::quality_checks
