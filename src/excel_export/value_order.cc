#include "excel_export/value_order.h"

#include <clocale>
#include <cwctype>
#include <locale.h>

#include <fmt/format.h>

#include "platform/text/utf8.h"

namespace ov::excel_export {
namespace {

bool is_numeric(const Json& v) { return v.is_number() || v.is_boolean(); }

const char* kind_name(const Json& v) {
  if (v.is_string()) return "text";
  if (v.is_boolean()) return "boolean";
  if (v.is_number()) return "number";
  if (v.is_array()) return "list";
  if (v.is_object()) return "map";
  return "null";
}

int sign(long double d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

int compare_numbers(const Json& a, const Json& b) {
  auto whole = [](const Json& v) -> __int128 {
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_number_unsigned()) return static_cast<__int128>(v.get<std::uint64_t>());
    return static_cast<__int128>(v.get<std::int64_t>());
  };
  if (!a.is_number_float() && !b.is_number_float()) {
    auto x = whole(a), y = whole(b);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  auto real = [&](const Json& v) -> long double {
    return v.is_number_float() ? static_cast<long double>(v.get<double>()) : static_cast<long double>(whole(v));
  };
  return sign(real(a) - real(b));
}

int compare_lists(const Json& a, const Json& b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (values_equal(a[i], b[i])) continue;
    return compare_ordered(a[i], b[i]);
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// One decoded UTF-8 character: its code point and its length in bytes, or
// length 1 and code point -1 for a byte that starts no valid character.
struct Decoded {
  long code;
  std::size_t length;
};

Decoded decode(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) return {-1, 1};
  if (len == 1) return {c, 1};
  long code = c & (0xFF >> (len + 1));
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return {-1, 1};
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  return {code, len};
}

// The C.UTF-8 locale gives the Unicode case mapping whatever the process's
// own locale is; without it only ASCII letters are lowered.
locale_t unicode_locale() {
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return loc;
}

}  // namespace

UnorderedComparisonError unordered(const Json& a, const Json& b) {
  return UnorderedComparisonError(fmt::format("Cannot order {} ({}) against {} ({})", printed_form(a), kind_name(a),
                                              printed_form(b), kind_name(b)));
}

int compare_ordered(const Json& a, const Json& b) {
  if (is_numeric(a) && is_numeric(b)) return compare_numbers(a, b);
  if (a.is_string() && b.is_string()) {
    int c = a.get_ref<const std::string&>().compare(b.get_ref<const std::string&>());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  if (a.is_array() && b.is_array()) return compare_lists(a, b);
  throw unordered(a, b);
}

std::string lower_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  locale_t loc = unicode_locale();
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : static_cast<char>(c);
      ++i;
      continue;
    }
    Decoded d = decode(text, i);
    if (d.code < 0 || !loc) {
      out.append(text.substr(i, d.length));
    } else {
      append_utf8(out, static_cast<std::uint32_t>(towlower_l(static_cast<wint_t>(d.code), loc)));
    }
    i += d.length;
  }
  return out;
}

}  // namespace ov::excel_export
