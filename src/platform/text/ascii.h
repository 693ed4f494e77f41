// ASCII character classes, letter case and hexadecimal digits, for the
// words of file formats and protocols whose case does not count: part
// names of a package, HTTP header names, table and sheet names, function
// names, the operator's yes/no answers, the digits of a number. Only A-Z
// and a-z are letters and change case, only 0-9 are digits; every other
// byte, those of UTF-8 characters among them, is none of these whatever
// the process's locale, where C's tolower would rewrite Latin-1 letters
// under a Latin-1 locale and so break the UTF-8 text around them, and
// where C's isdigit on a plain char above 0x7F is undefined. Unicode case
// is lower_case.h's. Header-only: the workbook reader folds and decodes on
// every part name and escape it reads, and links nothing for it.
#pragma once

#include <string>
#include <string_view>

namespace ov {

constexpr bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_ascii_letter(char c) { return is_ascii_upper(c) || is_ascii_lower(c); }
constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_alnum(char c) { return is_ascii_letter(c) || is_ascii_digit(c); }

// The six white-space characters of C's isspace in the C locale: space,
// \t, \n, \v, \f and \r (trim.h's trim_ascii_white_space). No byte above
// 0x7F, so neither the no-break space nor a byte of it.
constexpr bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Space, \t, \r and \n: the white space of XML, of JSON and of a formula's
// text (trim.h's trim_blanks_and_line_ends). A form feed or a vertical tab
// is none.
constexpr bool is_blank_or_line_end(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Whether every byte of `text` is a digit 0-9; true for an empty text, so
// callers that want a number say so with their own empty() test.
constexpr bool all_ascii_digits(std::string_view text) {
  for (char c : text)
    if (!is_ascii_digit(c)) return false;
  return true;
}

constexpr char ascii_lower(char c) { return is_ascii_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char ascii_upper(char c) { return is_ascii_lower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

inline std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

constexpr bool ascii_equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

constexpr bool ascii_starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && ascii_equals_ignoring_case(text.substr(0, prefix.size()), prefix);
}

// The value of one hexadecimal digit, 0-9, a-f or A-F; -1 for any other
// byte. Callers read their own prefix ("&#x", "%", "\u", "_x") and length.
constexpr int hex_digit_value(char c) {
  if (is_ascii_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr bool is_hex_digit(char c) { return hex_digit_value(c) >= 0; }

// The lower-case hexadecimal digit of a value from 0 to 15.
constexpr char lower_hex_digit(unsigned value) { return "0123456789abcdef"[value & 15]; }

}  // namespace ov
