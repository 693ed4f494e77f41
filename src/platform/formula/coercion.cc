#include "platform/formula/coercion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/formula/function_library.h"
#include "platform/text/ascii.h"
#include "platform/text/trim.h"
#include "platform/text/utf8.h"

namespace ov::formula {

namespace {

// A plain decimal number: digits with optional thousands separators (in
// groups of three), a fraction and an exponent. The whole text must be used.
std::optional<double> parse_decimal(std::string_view text) {
  std::string digits;
  std::size_t i = 0;
  bool any_digit = false;
  bool grouped = false;
  std::size_t group = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (is_ascii_digit(c)) {
      digits += c;
      any_digit = true;
      ++group;
    } else if (c == ',' && any_digit && (!grouped || group == 3)) {
      grouped = true;
      group = 0;
    } else {
      break;
    }
  }
  if (grouped && group != 3) return std::nullopt;
  if (i < text.size() && text[i] == '.') {
    digits += '.';
    for (++i; i < text.size() && is_ascii_digit(text[i]); ++i) {
      digits += text[i];
      any_digit = true;
    }
  }
  if (!any_digit) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    digits += 'e';
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) digits += text[i++];
    bool exponent_digit = false;
    for (; i < text.size() && is_ascii_digit(text[i]); ++i) {
      digits += text[i];
      exponent_digit = true;
    }
    if (!exponent_digit) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  double value = std::strtod(digits.c_str(), nullptr);
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

constexpr std::array<std::string_view, 12> kMonths = {"january", "february", "march",     "april",   "may",      "june",
                                                      "july",    "august",   "september", "october", "november", "december"};

// A month by its English name or its first three letters.
int month_number(std::string_view word) {
  for (std::size_t m = 0; m < kMonths.size(); ++m)
    if ((word.size() == 3 && ascii_equals_ignoring_case(word, kMonths[m].substr(0, 3))) || ascii_equals_ignoring_case(word, kMonths[m]))
      return static_cast<int>(m) + 1;
  return 0;
}

int gregorian_days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return kDays[month - 1];
}

// Splits "15-Mar-2024", "3/15/2024", "March 15, 2024" into words and
// numbers; separators are '-', '/', ' ', ','.
std::vector<std::string_view> date_parts(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '-' || text[i] == '/' || text[i] == ' ' || text[i] == ',') {
      if (i > start) parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

std::optional<int> small_number(std::string_view text) {
  if (text.empty() || text.size() > 4) return std::nullopt;
  int n = 0;
  for (char c : text) {
    if (!is_ascii_digit(c)) return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

int full_year(int year, std::size_t digits) {
  if (digits > 2) return year;
  return year < 30 ? 2000 + year : 1900 + year;  // Excel's two-digit year window
}

std::optional<double> date_serial_of(int year, int month, int day, DateSystem dates) {
  if (month < 1 || month > 12 || day < 1) return std::nullopt;
  if (day > gregorian_days_in_month(year, month) && !(dates == DateSystem::k1900 && year == 1900 && month == 2 && day == 29))
    return std::nullopt;
  long serial = serial_from_date(year, month, day, dates);
  if (serial < (dates == DateSystem::k1900 ? 1 : 0) || serial > max_date_serial(dates)) return std::nullopt;
  return static_cast<double>(serial);
}

std::optional<double> parse_date(std::string_view text, DateSystem dates) {
  auto parts = date_parts(text);
  if (parts.size() != 3) return std::nullopt;
  auto a = small_number(parts[0]);
  auto b = small_number(parts[1]);
  auto c = small_number(parts[2]);
  if (a && b && c) {
    if (parts[0].size() == 4) return date_serial_of(*a, *b, *c, dates);        // 2024-03-15
    return date_serial_of(full_year(*c, parts[2].size()), *a, *b, dates);       // 3/15/2024
  }
  if (a && c && !b) {
    int month = month_number(parts[1]);                                           // 15-Mar-2024
    if (month) return date_serial_of(full_year(*c, parts[2].size()), month, *a, dates);
  }
  if (b && c && !a) {
    int month = month_number(parts[0]);                                           // March 15, 2024
    if (month) return date_serial_of(full_year(*c, parts[2].size()), month, *b, dates);
  }
  return std::nullopt;
}

// "14:30", "14:30:15", "2:30 PM", "2 PM" as a fraction of a day.
std::optional<double> parse_time(std::string_view text) {
  int half = 0;  // 1 AM, 2 PM
  std::string_view body = trim_blanks(text);
  if (body.size() > 2) {
    std::string_view suffix = body.substr(body.size() - 2);
    if (ascii_equals_ignoring_case(suffix, "AM")) half = 1;
    if (ascii_equals_ignoring_case(suffix, "PM")) half = 2;
    if (half) body = trim_blanks(body.substr(0, body.size() - 2));
  }
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= body.size(); ++i)
    if (i == body.size() || body[i] == ':') {
      fields.push_back(body.substr(start, i - start));
      start = i + 1;
    }
  if (fields.size() > 3 || (fields.size() == 1 && !half)) return std::nullopt;
  double parts[3] = {0, 0, 0};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].empty()) return std::nullopt;
    if (i == 2) {
      auto seconds = parse_decimal(fields[i]);
      if (!seconds || *seconds >= 60) return std::nullopt;
      parts[i] = *seconds;
    } else {
      auto n = small_number(fields[i]);
      if (!n || (i == 1 && *n >= 60)) return std::nullopt;
      parts[i] = *n;
    }
  }
  if (half) {
    if (parts[0] < 1 || parts[0] > 12) return std::nullopt;
    if (parts[0] == 12) parts[0] = 0;
    if (half == 2) parts[0] += 12;
  }
  return (parts[0] * 3600 + parts[1] * 60 + parts[2]) / 86400.0;
}

std::optional<double> parse_date_time(std::string_view text, DateSystem dates) {
  if (auto date = parse_date(text, dates)) return date;
  if (text.find(':') == std::string_view::npos && !(text.size() > 2 && (ascii_equals_ignoring_case(text.substr(text.size() - 2), "AM") ||
                                                                      ascii_equals_ignoring_case(text.substr(text.size() - 2), "PM"))))
    return std::nullopt;
  if (auto time = parse_time(text)) return time;
  // A date and a time: "2024-03-15 14:30".
  for (std::size_t space = text.rfind(' '); space != std::string_view::npos && space > 0;
       space = text.rfind(' ', space - 1)) {
    auto date = parse_date(trim_blanks(text.substr(0, space)), dates);
    auto time = parse_time(text.substr(space + 1));
    if (date && time) return *date + *time;
    if (space == 0) break;
  }
  return std::nullopt;
}

// Decodes one UTF-8 code point at `i`, moving `i` past it; a byte that does
// not start a valid sequence is taken as itself.
std::uint32_t next_code_point(std::string_view text, std::size_t& i) {
  unsigned char c = static_cast<unsigned char>(text[i]);
  int length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  if (i + length > text.size()) length = 1;
  std::uint32_t code = length == 1 ? c : length == 2 ? (c & 0x1F) : length == 3 ? (c & 0x0F) : (c & 0x07);
  for (int k = 1; k < length; ++k) {
    unsigned char next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) {
      ++i;
      return c;
    }
    code = (code << 6) | (next & 0x3F);
  }
  i += length;
  return code;
}

std::uint32_t upper_code_point(std::uint32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c < 0x80) return c;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    // Latin Extended-A pairs upper/lower, even/odd, except in 0x139..0x148
    // and 0x179..0x17E where they are odd/even.
    bool odd_upper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    if (odd_upper) return (c % 2 == 0) ? c - 1 : c;
    return (c % 2 == 1) ? c - 1 : c;
  }
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 32;
  if (c >= 0x430 && c <= 0x44F) return c - 32;
  if (c >= 0x450 && c <= 0x45F) return c - 80;
  return c;
}

}  // namespace

std::string fold_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += ascii_upper(static_cast<char>(c));
      ++i;
      continue;
    }
    std::size_t start = i;
    std::uint32_t code = next_code_point(text, i);
    if (i - start == 1) {
      out += static_cast<char>(c);  // a stray byte stays as it is
      continue;
    }
    append_utf8(out, upper_code_point(code));
  }
  return out;
}

bool plain_text_order(std::string_view a, std::string_view b) {
  const std::string x = fold_case(a);
  const std::string y = fold_case(b);
  if (x == y) return true;
  std::size_t i = 0;
  while (i < x.size() && i < y.size() && x[i] == y[i]) ++i;
  auto plain = [i](const std::string& text) {
    for (std::size_t k = 0; k <= i && k < text.size(); ++k) {
      if (!(is_ascii_alnum(text[k]) || text[k] == ' ')) return false;
    }
    return true;
  };
  return plain(x) && plain(y);
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin())) return true;
  return fold_case(a) == fold_case(b);
}

namespace {

// The number a text reads as in Excel set to US English.
std::optional<double> read_us_number_text(std::string_view text, DateSystem dates) {
  std::string_view body = trim_blanks(text);
  if (body.empty()) return std::nullopt;
  bool negative = false;
  bool parenthesised = false;
  if (body.front() == '(' && body.back() == ')') {
    parenthesised = true;
    body = trim_blanks(body.substr(1, body.size() - 2));
  }
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body = trim_blanks(body.substr(1));
  }
  if (!body.empty() && body.front() == '$') body = trim_blanks(body.substr(1));
  bool percent = false;
  if (!body.empty() && body.back() == '%') {
    percent = true;
    body = trim_blanks(body.substr(0, body.size() - 1));
  }
  if (body.empty()) return std::nullopt;
  std::optional<double> value = parse_decimal(body);
  if (!value && !percent && !parenthesised) {
    if (negative) return std::nullopt;
    return parse_date_time(body, dates);
  }
  if (!value) return std::nullopt;
  double number = *value;
  if (percent) number /= 100;
  if (negative != parenthesised) number = -number;
  if (negative && parenthesised) return std::nullopt;
  return number;
}

bool starts_with_bytes(std::string_view text, std::size_t i, std::string_view bytes) {
  return text.substr(i, bytes.size()) == bytes;
}

// Whether the number a text reads as depends on the language Excel is set
// to: currency signs and thousands separators, a decimal comma, dates with
// slashes or with day and month in either order, month names, AM and PM.
// The same workbook opened in Excel set to French reads "09/07/2025" as
// the 9th of July, in Excel set to US English as the 7th of September.
bool reading_depends_on_language(std::string_view text, DateSystem dates) {
  bool digit = false;
  bool numeric_looking = true;
  bool currency_or_separator = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (is_ascii_digit(c)) {
      digit = true;
    } else if (c == '$' || c == ',' || c == '/') {
      currency_or_separator = true;
    } else if (c == ' ' && i > 0 && i + 1 < text.size() && is_ascii_digit(text[i - 1]) &&
               is_ascii_digit(text[i + 1]) && text.find(':') == std::string_view::npos &&
               text.find('-') == std::string_view::npos) {
      currency_or_separator = true;  // "1 234": thousands apart, as French writes them
    } else if (starts_with_bytes(text, i, "\xE2\x82\xAC") || starts_with_bytes(text, i, "\xE2\x80\xAF")) {
      currency_or_separator = true;  // euro sign, narrow no-break space
      i += 2;
    } else if (starts_with_bytes(text, i, "\xC2\xA3") || starts_with_bytes(text, i, "\xC2\xA0")) {
      currency_or_separator = true;  // pound sign, no-break space
      i += 1;
    } else if (!(c == ' ' || c == '\t' || c == '.' || c == ':' || c == '-' || c == '+' || c == '(' || c == ')' ||
                 c == '%' || c == 'e' || c == 'E')) {
      numeric_looking = false;
    }
  }
  if (!digit) return false;
  if (numeric_looking) {
    if (currency_or_separator) return true;
    // "15-03-2024": a date read day first or month first; only the ISO
    // order "2024-03-15" is read alike everywhere.
    std::string_view body = trim_blanks(text);
    std::size_t first_dash = body.find('-', 1);
    if (first_dash != std::string_view::npos && body.find('-', first_dash + 1) != std::string_view::npos) {
      std::size_t digits = 0;
      while (digits < body.size() && is_ascii_digit(body[digits])) ++digits;
      return digits != 4;
    }
    return false;
  }
  // Month names and AM/PM: a date or time only to Excel set to English.
  return read_us_number_text(text, dates).has_value();
}

}  // namespace

std::optional<double> parse_number_text(std::string_view text, DateSystem dates) {
  if (reading_depends_on_language(text, dates))
    throw Unsupported("a text whose number depends on the language Excel is set to");
  return read_us_number_text(text, dates);
}

std::string number_text(double value) {
  if (value == 0) return "0";
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.14E", value);  // 15 significant digits
  // Mantissa digits and the decimal exponent of the rounded value.
  std::string_view text(buffer);
  std::size_t e = text.find('E');
  int exponent = std::atoi(buffer + e + 1);
  std::string digits;
  for (char c : text.substr(0, e))
    if (is_ascii_digit(c)) digits += c;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out = value < 0 ? "-" : "";
  if (exponent >= 15 || exponent < -9) {
    out += digits[0];
    if (digits.size() > 1) out += "." + digits.substr(1);
    char exp[16];
    std::snprintf(exp, sizeof exp, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return out + exp;
  }
  if (exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    return out + digits;
  }
  if (digits.size() <= static_cast<std::size_t>(exponent) + 1) {
    digits.append(static_cast<std::size_t>(exponent) + 1 - digits.size(), '0');
    return out + digits;
  }
  return out + digits.substr(0, exponent + 1) + "." + digits.substr(exponent + 1);
}

Coerced<double> to_number(const Scalar& value, DateSystem dates) {
  struct Visitor {
    DateSystem dates;
    Coerced<double> operator()(const Blank&) const { return 0.0; }
    Coerced<double> operator()(double n) const { return n; }
    Coerced<double> operator()(bool b) const { return b ? 1.0 : 0.0; }
    Coerced<double> operator()(const std::string& s) const {
      if (auto n = parse_number_text(s, dates)) return *n;
      return Error::kValue;
    }
    Coerced<double> operator()(Error e) const { return e; }
  };
  return std::visit(Visitor{dates}, value);
}

Coerced<std::string> to_text(const Scalar& value) {
  struct Visitor {
    Coerced<std::string> operator()(const Blank&) const { return std::string(); }
    Coerced<std::string> operator()(double n) const {
      // French Excel writes 1.5 as "1,5": only whole numbers read alike.
      if (n != std::floor(n) || std::fabs(n) >= 1e15)
        throw Unsupported("a number as text, whose decimal separator depends on Excel's language");
      return number_text(n);
    }
    Coerced<std::string> operator()(bool b) const { return std::string(b ? "TRUE" : "FALSE"); }
    Coerced<std::string> operator()(const std::string& s) const { return s; }
    Coerced<std::string> operator()(Error e) const { return e; }
  };
  return std::visit(Visitor{}, value);
}

Coerced<bool> to_boolean(const Scalar& value) {
  struct Visitor {
    Coerced<bool> operator()(const Blank&) const { return false; }
    Coerced<bool> operator()(double n) const { return n != 0; }
    Coerced<bool> operator()(bool b) const { return b; }
    Coerced<bool> operator()(const std::string& s) const {
      if (ascii_equals_ignoring_case(s, "TRUE")) return true;
      if (ascii_equals_ignoring_case(s, "FALSE")) return false;
      return Error::kValue;
    }
    Coerced<bool> operator()(Error e) const { return e; }
  };
  return std::visit(Visitor{}, value);
}

int compare(const Scalar& a, const Scalar& b) {
  // A blank takes the other side's kind: 0, "" or FALSE.
  auto rank = [](const Scalar& s) { return std::holds_alternative<double>(s) ? 0 : std::holds_alternative<std::string>(s) ? 1 : 2; };
  auto blank_as = [](const Scalar& other) -> Scalar {
    if (std::holds_alternative<std::string>(other)) return std::string();
    if (std::holds_alternative<bool>(other)) return false;
    return 0.0;
  };
  bool a_blank = std::holds_alternative<Blank>(a);
  bool b_blank = std::holds_alternative<Blank>(b);
  if (a_blank && b_blank) return 0;
  if (a_blank) return compare(blank_as(b), b);
  if (b_blank) return compare(a, blank_as(a));
  int ra = rank(a);
  int rb = rank(b);
  if (ra != rb) return ra < rb ? -1 : 1;
  if (ra == 0) {
    double x = std::get<double>(a);
    double y = std::get<double>(b);
    // Excel holds numbers to 15 significant digits when it compares them:
    // 0.1 + 0.2 = 0.3 is TRUE.
    if (x == y || std::fabs(x - y) <= 1e-15 * std::max(std::fabs(x), std::fabs(y))) return 0;
    return x < y ? -1 : 1;
  }
  if (ra == 1) {
    std::string x = fold_case(std::get<std::string>(a));
    std::string y = fold_case(std::get<std::string>(b));
    int c = x.compare(y);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  bool x = std::get<bool>(a);
  bool y = std::get<bool>(b);
  return x == y ? 0 : (!x ? -1 : 1);
}

}  // namespace ov::formula
