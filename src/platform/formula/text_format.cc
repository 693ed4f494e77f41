#include "platform/formula/text_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/formula/date_calc.h"
#include "platform/formula/function_library.h"
#include "platform/formula/coercion.h"
#include "platform/text/ascii.h"

namespace ov::formula {
namespace {

// ---- the format code as tokens ---------------------------------------------

enum class Kind {
  kLiteral,    // text shown as is
  kDigit,      // 0 # ?
  kPoint,      // .
  kComma,      // ,
  kPercent,    // %
  kExponent,   // E+ E- (text holds the sign)
  kAt,         // @, the text value
  kSlash,      // / a separator in dates, a fraction in numbers
  kGeneral,    // General
  kYear, kMonth, kDay, kHour, kMinute, kSecond,  // runs of y m d h s; text holds the run
  kElapsedHour, kElapsedMinute, kElapsedSecond,  // [h] [mm] ...
  kAmPm,       // AM/PM or A/P, text as written
};

struct FormatToken {
  Kind kind;
  std::string text;
};

// The sections of a code split at ';' outside quotes, escapes and brackets.
std::vector<std::string_view> split_sections(std::string_view code) {
  std::vector<std::string_view> sections;
  std::size_t start = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '"') quoted = !quoted;
    else if (quoted) continue;
    else if (c == '\\' || c == '_' || c == '*') ++i;
    else if (c == '[') { while (i < code.size() && code[i] != ']') ++i; }
    else if (c == ';') {
      sections.push_back(code.substr(start, i - start));
      start = i + 1;
    }
  }
  sections.push_back(code.substr(start));
  return sections;
}

bool is_color(std::string_view name) {
  const std::string n = ascii_lower(name);
  for (std::string_view color : {"black", "blue", "cyan", "green", "magenta", "red", "white", "yellow"})
    if (n == color) return true;
  return n.rfind("color", 0) == 0;
}

// Whether a locale of a [$-...] part is an English one, whose month and
// day names and separators the formatter writes: an LCID in hexadecimal
// whose language is English (409, 809, C09...) or a tag "en", "en-GB".
bool english_locale(std::string_view locale) {
  if (locale.substr(0, 2) == "en" && (locale.size() == 2 || locale[2] == '-')) return true;
  if (locale.empty() || locale.size() > 8) return false;
  unsigned long lcid = 0;
  for (char c : locale) {
    if (!is_hex_digit(c)) return false;
    lcid = lcid * 16 + static_cast<unsigned long>(hex_digit_value(c));
  }
  return (lcid & 0xFF) == 0x09 && (lcid >> 16) == 0;
}

// A bracketed part: a color (dropped), a currency and locale ([$€-407]:
// its symbol; a locale other than English is not computed, as its names
// and separators differ), or elapsed time ([h], [mm], [ss]).
void read_bracket(std::string_view inside, std::vector<FormatToken>& tokens) {
  if (!inside.empty() && inside[0] == '$') {
    const std::size_t dash = inside.find('-');
    if (dash != std::string_view::npos && !english_locale(inside.substr(dash + 1))) {
      throw Unsupported("TEXT format for the locale " + std::string(inside.substr(dash + 1)));
    }
    tokens.push_back({Kind::kLiteral, std::string(inside.substr(1, dash == std::string_view::npos ? dash : dash - 1))});
    return;
  }
  if (is_color(inside)) return;
  if (!inside.empty() && (inside[0] == '<' || inside[0] == '>' || inside[0] == '=')) return;  // a condition
  if (!inside.empty()) {
    const char unit = ascii_lower(inside[0]);
    bool same = true;
    for (char c : inside) same = same && ascii_lower(c) == unit;
    if (same && unit == 'h') return tokens.push_back({Kind::kElapsedHour, std::string(inside)});
    if (same && unit == 'm') return tokens.push_back({Kind::kElapsedMinute, std::string(inside)});
    if (same && unit == 's') return tokens.push_back({Kind::kElapsedSecond, std::string(inside)});
  }
  throw Unsupported("TEXT format with [" + std::string(inside) + "]");
}

void add_literal(std::vector<FormatToken>& tokens, std::string_view text) {
  if (!tokens.empty() && tokens.back().kind == Kind::kLiteral) tokens.back().text += text;
  else tokens.push_back({Kind::kLiteral, std::string(text)});
}

std::vector<FormatToken> format_tokens(std::string_view s) {
  std::vector<FormatToken> tokens;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const char l = ascii_lower(c);
    if (c == '"') {
      const std::size_t end = s.find('"', i + 1);
      add_literal(tokens, s.substr(i + 1, (end == std::string_view::npos ? s.size() : end) - i - 1));
      i = end == std::string_view::npos ? s.size() : end;
    } else if (c == '\\') {
      if (i + 1 < s.size()) add_literal(tokens, s.substr(++i, 1));
    } else if (c == '_') {
      ++i;
      add_literal(tokens, " ");
    } else if (c == '*') {
      ++i;  // a fill character repeated to the cell's width: nothing in a text
    } else if (c == '[') {
      const std::size_t end = s.find(']', i);
      if (end == std::string_view::npos) throw Unsupported("TEXT format with an unclosed [");
      read_bracket(s.substr(i + 1, end - i - 1), tokens);
      i = end;
    } else if (c == '0' || c == '#' || c == '?') {
      tokens.push_back({Kind::kDigit, std::string(1, c)});
    } else if (c == '.') {
      tokens.push_back({Kind::kPoint, "."});
    } else if (c == ',') {
      tokens.push_back({Kind::kComma, ","});
    } else if (c == '%') {
      tokens.push_back({Kind::kPercent, "%"});
    } else if (c == '@') {
      tokens.push_back({Kind::kAt, "@"});
    } else if (l == 'e' && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) {
      tokens.push_back({Kind::kExponent, std::string(1, s[++i])});
    } else if (ascii_starts_with_ignoring_case(s.substr(i), "general")) {
      tokens.push_back({Kind::kGeneral, ""});
      i += 6;
    } else if (ascii_starts_with_ignoring_case(s.substr(i), "am/pm")) {
      tokens.push_back({Kind::kAmPm, std::string(s.substr(i, 5))});
      i += 4;
    } else if (ascii_starts_with_ignoring_case(s.substr(i), "a/p")) {
      tokens.push_back({Kind::kAmPm, std::string(s.substr(i, 3))});
      i += 2;
    } else if (l == 'y' || l == 'm' || l == 'd' || l == 'h' || l == 's') {
      std::size_t end = i;
      while (end < s.size() && ascii_lower(s[end]) == l) ++end;
      const Kind kind = l == 'y' ? Kind::kYear : l == 'm' ? Kind::kMonth : l == 'd' ? Kind::kDay
                        : l == 'h' ? Kind::kHour : Kind::kSecond;
      tokens.push_back({kind, std::string(s.substr(i, end - i))});
      i = end - 1;
    } else if (c == '/') {
      tokens.push_back({Kind::kSlash, "/"});
    } else if (is_ascii_lower(l)) {
      // Other calendars and eras (b, g, e), or a code of another language
      // ("jj/mm/aaaa" in French): not computed rather than shown as letters.
      throw Unsupported("TEXT format with the letter '" + std::string(1, c) + "'");
    } else {
      add_literal(tokens, s.substr(i, 1));
    }
  }
  return tokens;
}

bool is_date_kind(Kind k) {
  return k == Kind::kYear || k == Kind::kMonth || k == Kind::kDay || k == Kind::kHour || k == Kind::kMinute ||
         k == Kind::kSecond || k == Kind::kElapsedHour || k == Kind::kElapsedMinute ||
         k == Kind::kElapsedSecond || k == Kind::kAmPm;
}

// "m" right after hours or right before seconds is minutes.
void mark_minutes(std::vector<FormatToken>& tokens) {
  int previous = -1;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (!is_date_kind(tokens[i].kind) || tokens[i].kind == Kind::kAmPm) continue;
    if (tokens[i].kind == Kind::kMonth && tokens[i].text.size() <= 2) {
      bool after_hours = previous >= 0 && (tokens[static_cast<std::size_t>(previous)].kind == Kind::kHour ||
                                           tokens[static_cast<std::size_t>(previous)].kind == Kind::kElapsedHour);
      bool before_seconds = false;
      for (std::size_t j = i + 1; j < tokens.size(); ++j) {
        if (!is_date_kind(tokens[j].kind) || tokens[j].kind == Kind::kAmPm) continue;
        before_seconds = tokens[j].kind == Kind::kSecond || tokens[j].kind == Kind::kElapsedSecond;
        break;
      }
      if (after_hours || before_seconds) tokens[i].kind = Kind::kMinute;
    }
    previous = static_cast<int>(i);
  }
}

// ---- numbers -----------------------------------------------------------------

// The value's decimal digits, rounded to 15 significant digits as Excel
// keeps them: digits "12345" and exponent 2 mean 123.45.
struct Decimal {
  std::string digits;  // no leading zeros; "" for zero
  int exponent = 0;    // of the first digit
};

Decimal decimal_of(double value) {
  if (value == 0) return {};
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.14e", std::fabs(value));
  Decimal d;
  d.digits = std::string(1, buffer[0]) + std::string(buffer + 2, 14);
  d.exponent = std::atoi(buffer + 17);
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

// The integer and `decimals` fraction digits of a decimal, rounded half
// away from zero: (123.456, 2) -> "123", "46".
std::pair<std::string, std::string> fixed_digits(Decimal d, int decimals) {
  const int keep = d.exponent + 1 + decimals;  // digits kept in total
  if (keep < 0 || d.digits.empty()) return {"", std::string(static_cast<std::size_t>(decimals), '0')};
  if (static_cast<int>(d.digits.size()) > keep) {
    const bool up = d.digits[static_cast<std::size_t>(keep)] >= '5';
    d.digits.resize(static_cast<std::size_t>(keep));
    if (up) {
      int i = keep - 1;
      for (; i >= 0 && d.digits[static_cast<std::size_t>(i)] == '9'; --i) d.digits[static_cast<std::size_t>(i)] = '0';
      if (i >= 0) {
        ++d.digits[static_cast<std::size_t>(i)];
      } else {
        d.digits.insert(d.digits.begin(), '1');
        ++d.exponent;
      }
    }
  }
  // Place the digits around the point, zeros where the number has none
  // (0.001 shown with two places is 0.00).
  std::string whole, fraction;
  for (int position = std::max(d.exponent, 0); position >= -decimals; --position) {
    const int index = d.exponent - position;
    const bool has_digit = index >= 0 && index < static_cast<int>(d.digits.size());
    const char digit = has_digit ? d.digits[static_cast<std::size_t>(index)] : '0';
    if (position >= 0) whole += digit;
    else fraction += digit;
  }
  const std::size_t first = whole.find_first_not_of('0');
  whole = first == std::string::npos ? "" : whole.substr(first);
  return {whole, fraction};
}

std::string grouped(const std::string& digits) {
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// General as a cell shows it: at most 11 characters, then fewer decimals
// or scientific form ("1.23457E+12").
std::string general_text(double value) {
  std::string text = number_text(value);
  const std::size_t width = 11 + (value < 0 ? 1 : 0);
  if (text.size() <= width) return text;
  const double magnitude = std::fabs(value);
  if (magnitude >= 1e11 || magnitude < 1e-9) {
    const Decimal d = decimal_of(value);
    const int exponent_digits = std::abs(d.exponent) >= 100 ? 3 : 2;
    const int decimals = 11 - 2 - 1 - exponent_digits - 1;
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.*E", decimals, magnitude);
    std::string mantissa(buffer, std::strchr(buffer, 'E'));
    std::string exponent(std::strchr(buffer, 'E'));
    while (mantissa.back() == '0') mantissa.pop_back();
    if (mantissa.back() == '.') mantissa.pop_back();
    return (value < 0 ? "-" : "") + mantissa + exponent;
  }
  const Decimal d = decimal_of(value);
  const int whole_digits = std::max(d.exponent + 1, 1);
  auto [whole, fraction] = fixed_digits(d, 11 - whole_digits - 1);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  text = (whole.empty() ? "0" : whole) + (fraction.empty() ? "" : "." + fraction);
  return (value < 0 ? "-" : "") + text;
}

struct NumberLayout {
  std::size_t point = std::string::npos;     // token index of the decimal point
  std::size_t exponent = std::string::npos;  // token index of E+/E-
  int decimals = 0;
  int percents = 0;
  int scaling_commas = 0;
  bool grouping = false;
};

NumberLayout layout_of(const std::vector<FormatToken>& tokens) {
  NumberLayout layout;
  std::size_t last_integer_digit = std::string::npos;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Kind k = tokens[i].kind;
    if (k == Kind::kPercent) ++layout.percents;
    if (k == Kind::kExponent && layout.exponent == std::string::npos) layout.exponent = i;
    if (k == Kind::kPoint && layout.point == std::string::npos && layout.exponent == std::string::npos) layout.point = i;
    const bool integer_part = layout.point == std::string::npos && layout.exponent == std::string::npos;
    if (k == Kind::kDigit && integer_part) last_integer_digit = i;
    if (k == Kind::kDigit && !integer_part && layout.exponent == std::string::npos) ++layout.decimals;
  }
  // A comma between digit placeholders of the integer part groups
  // thousands; commas after the last placeholder divide by 1,000 each.
  std::size_t last_digit = std::string::npos;
  for (std::size_t i = 0; i < std::min(layout.exponent, tokens.size()); ++i)
    if (tokens[i].kind == Kind::kDigit) last_digit = i;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].kind != Kind::kComma || last_integer_digit == std::string::npos) continue;
    if (i < last_integer_digit) layout.grouping = true;
    else if (i > last_digit && i < layout.exponent) ++layout.scaling_commas;
  }
  return layout;
}

// The integer digits laid over the placeholders before the point, from the
// right: "0" shows a zero, "?" a space, "#" nothing where no digit is left;
// the leftmost placeholder takes every digit left over.
std::string integer_part(const std::vector<FormatToken>& tokens, std::size_t end, const std::string& digits, bool grouping) {
  std::size_t first_digit = end, last_digit = 0, zeros_from = end;
  for (std::size_t i = 0; i < end; ++i) {
    if (tokens[i].kind != Kind::kDigit) continue;
    first_digit = std::min(first_digit, i);
    last_digit = i;
    if (tokens[i].text == "0") zeros_from = std::min(zeros_from, i);
  }
  std::string out;
  if (grouping) {
    // Literals between the placeholders of a grouped number are rare; the
    // digits are written as one run where the placeholders are.
    std::size_t minimum = 0;
    for (std::size_t i = zeros_from; i < end; ++i) minimum += tokens[i].kind == Kind::kDigit;
    std::string padded = digits.size() < minimum ? std::string(minimum - digits.size(), '0') + digits : digits;
    for (std::size_t i = 0; i < end; ++i) {
      if (i == first_digit) out += grouped(padded);
      else if (tokens[i].kind == Kind::kLiteral && (i < first_digit || i > last_digit)) out += tokens[i].text;
      else if (tokens[i].kind == Kind::kPercent && (i < first_digit || i > last_digit)) out += '%';
    }
    return out;
  }
  std::vector<std::string> pieces(end);
  std::size_t left = digits.size();
  for (std::size_t i = end; i-- > 0;) {
    const FormatToken& t = tokens[i];
    if (t.kind == Kind::kDigit) {
      if (i == first_digit) {
        pieces[i] = digits.substr(0, left);
        left = 0;
      } else if (left > 0) {
        pieces[i] = digits.substr(--left, 1);
      }
      if (pieces[i].empty()) pieces[i] = t.text == "0" ? "0" : t.text == "?" ? " " : "";
    } else if (t.kind == Kind::kLiteral) {
      pieces[i] = t.text;
    } else if (t.kind == Kind::kPercent) {
      pieces[i] = "%";
    } else if (t.kind == Kind::kGeneral) {
      pieces[i] = digits;
    }
  }
  for (const std::string& piece : pieces) out += piece;
  return out;
}

// The fraction digits over the placeholders after the point: trailing zeros
// vanish under "#" and become spaces under "?".
std::string fraction_part(const std::vector<FormatToken>& tokens, std::size_t from, std::size_t end, const std::string& digits) {
  std::vector<std::size_t> placeholders;
  for (std::size_t i = from; i < end; ++i)
    if (tokens[i].kind == Kind::kDigit) placeholders.push_back(i);
  std::size_t shown = 0;  // placeholders whose digit shows as a digit
  for (std::size_t p = 0; p < placeholders.size(); ++p)
    if (digits[p] != '0' || tokens[placeholders[p]].text == "0") shown = p + 1;
  std::string out;
  std::size_t p = 0;
  for (std::size_t i = from; i < end; ++i) {
    const FormatToken& t = tokens[i];
    if (t.kind == Kind::kDigit) {
      if (p < shown) out += digits[p];
      else if (t.text == "?") out += ' ';
      ++p;
    } else if (t.kind == Kind::kLiteral) {
      out += t.text;
    } else if (t.kind == Kind::kPercent) {
      out += '%';
    }
  }
  return out;
}

std::string format_scientific(double magnitude, const std::vector<FormatToken>& tokens, const NumberLayout& layout) {
  const std::size_t mantissa_end = layout.exponent;
  int integer_places = 0;
  for (std::size_t i = 0; i < std::min(layout.point, mantissa_end); ++i) integer_places += tokens[i].kind == Kind::kDigit;
  integer_places = std::max(integer_places, 1);
  // "##0.0E+0": an exponent in steps of the integer placeholders
  // (engineering form); "0.00E+00": the first digit before the point.
  std::size_t first_placeholder = 0;
  while (first_placeholder < mantissa_end && tokens[first_placeholder].kind != Kind::kDigit) ++first_placeholder;
  const bool engineering =
      integer_places > 1 && first_placeholder < mantissa_end && tokens[first_placeholder].text == "#";
  const int step = engineering ? integer_places : 1;
  auto exponent_for = [&](int first_digit_exponent) {
    if (!engineering) return first_digit_exponent - (integer_places - 1);
    const int q = first_digit_exponent >= 0 ? first_digit_exponent / step : -((-first_digit_exponent + step - 1) / step);
    return q * step;
  };
  Decimal d = decimal_of(magnitude);
  int exponent = d.digits.empty() ? 0 : exponent_for(d.exponent);
  auto digits = fixed_digits({d.digits, d.exponent - exponent}, layout.decimals);
  if (static_cast<int>(digits.first.size()) > integer_places) {  // 9.99 rounded up to 10.0
    exponent += step;
    digits = fixed_digits({d.digits, d.exponent - exponent}, layout.decimals);
  }
  std::string out = integer_part(tokens, std::min(layout.point, mantissa_end), digits.first, false);
  if (layout.point < mantissa_end) out += "." + fraction_part(tokens, layout.point + 1, mantissa_end, digits.second);
  out += "E";
  if (exponent < 0) out += '-';
  else if (tokens[layout.exponent].text == "+") out += '+';
  std::string exponent_digits = std::to_string(std::abs(exponent));
  std::size_t minimum = 0;
  for (std::size_t i = layout.exponent + 1; i < tokens.size(); ++i) minimum += tokens[i].kind == Kind::kDigit;
  if (exponent_digits.size() < minimum) exponent_digits.insert(0, minimum - exponent_digits.size(), '0');
  out += exponent_digits;
  for (std::size_t i = layout.exponent + 1; i < tokens.size(); ++i)
    if (tokens[i].kind == Kind::kLiteral) out += tokens[i].text;
  return out;
}

std::string format_plain(double magnitude, const std::vector<FormatToken>& tokens) {
  for (const FormatToken& t : tokens)
    if (t.kind == Kind::kSlash) throw Unsupported("TEXT format with a fraction");
  const NumberLayout layout = layout_of(tokens);
  magnitude *= std::pow(100.0, layout.percents);
  magnitude /= std::pow(1000.0, layout.scaling_commas);
  if (layout.exponent != std::string::npos) return format_scientific(magnitude, tokens, layout);
  // General, or "@" in a number's section, shows the number as General does.
  bool has_general = false;
  for (const FormatToken& t : tokens) has_general = has_general || t.kind == Kind::kGeneral || t.kind == Kind::kAt;
  if (has_general) {
    std::string out;
    for (const FormatToken& t : tokens) {
      if (t.kind == Kind::kGeneral || t.kind == Kind::kAt) out += general_text(magnitude);
      else if (t.kind == Kind::kLiteral) out += t.text;
    }
    return out;
  }
  const auto [whole, fraction] = fixed_digits(decimal_of(magnitude), layout.decimals);
  const std::size_t end = std::min(layout.point, tokens.size());
  std::string out = integer_part(tokens, end, whole, layout.grouping);
  if (layout.point != std::string::npos) out += "." + fraction_part(tokens, layout.point + 1, tokens.size(), fraction);
  return out;
}

// ---- dates and times ----------------------------------------------------------

constexpr const char* kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};
constexpr const char* kDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

std::string padded(long long number, std::size_t width) {
  std::string text = std::to_string(number);
  return text.size() < width ? std::string(width - text.size(), '0') + text : text;
}

// "AM/PM" writes AM or PM, "A/P" A or P, in the case the code has them.
std::string am_pm_text(const std::string& code, bool pm) {
  const bool lower_case = code[0] == 'a' || code[0] == 'p';
  std::string text = code.size() == 5 ? (pm ? "PM" : "AM") : (pm ? "P" : "A");
  return lower_case ? ascii_lower(text) : text;
}

std::optional<std::string> format_date(double serial, std::vector<FormatToken> tokens, DateSystem dates) {
  mark_minutes(tokens);
  // Fractions of a second: "ss.00". The point after seconds and its zeros.
  int second_decimals = 0;
  bool twelve_hour = false;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].kind == Kind::kAmPm) twelve_hour = true;
    if (tokens[i].kind == Kind::kPoint && i > 0 &&
        (tokens[i - 1].kind == Kind::kSecond || tokens[i - 1].kind == Kind::kElapsedSecond)) {
      for (std::size_t j = i + 1; j < tokens.size() && tokens[j].kind == Kind::kDigit && tokens[j].text == "0"; ++j)
        ++second_decimals;
    }
  }
  second_decimals = std::min(second_decimals, 3);
  if (serial < 0 || serial >= static_cast<double>(max_date_serial(dates)) + 1) return std::nullopt;
  // The serial rounded to what the format shows of a second.
  const long long per_second = second_decimals == 0 ? 1 : second_decimals == 1 ? 10 : second_decimals == 2 ? 100 : 1000;
  const long long per_day = 86400LL * per_second;
  const long long units = std::llround(serial * static_cast<double>(per_day));
  const long day = static_cast<long>(units / per_day);
  const long long in_day = units % per_day;
  const long long seconds_of_day = in_day / per_second;
  const long long sub_second = in_day % per_second;
  const CivilDate date = date_from_serial(day, dates);
  const long long hour = seconds_of_day / 3600, minute = seconds_of_day / 60 % 60, second = seconds_of_day % 60;

  std::string out;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const FormatToken& t = tokens[i];
    const std::size_t n = t.text.size();
    switch (t.kind) {
      case Kind::kYear: out += n <= 2 ? padded(date.year % 100, 2) : padded(date.year, 4); break;
      case Kind::kMonth:
        if (n == 1) out += std::to_string(date.month);
        else if (n == 2) out += padded(date.month, 2);
        else if (n == 3) out += std::string(kMonthNames[date.month - 1]).substr(0, 3);
        else if (n == 5) out += kMonthNames[date.month - 1][0];
        else out += kMonthNames[date.month - 1];
        break;
      case Kind::kDay:
        if (n <= 2) out += padded(date.day, n);
        else if (n == 3) out += std::string(kDayNames[day_of_week(day, dates)]).substr(0, 3);
        else out += kDayNames[day_of_week(day, dates)];
        break;
      case Kind::kHour: {
        long long h = hour;
        if (twelve_hour) h = h % 12 == 0 ? 12 : h % 12;
        out += padded(h, std::min<std::size_t>(n, 2));
        break;
      }
      case Kind::kMinute: out += padded(minute, std::min<std::size_t>(n, 2)); break;
      case Kind::kSecond: out += padded(second, std::min<std::size_t>(n, 2)); break;
      case Kind::kElapsedHour: out += padded(static_cast<long long>(day) * 24 + hour, n); break;
      case Kind::kElapsedMinute: out += padded((static_cast<long long>(day) * 24 + hour) * 60 + minute, n); break;
      case Kind::kElapsedSecond: out += padded(units / per_second, n); break;
      case Kind::kAmPm: out += am_pm_text(t.text, hour >= 12); break;
      case Kind::kPoint:
        if (i > 0 && (tokens[i - 1].kind == Kind::kSecond || tokens[i - 1].kind == Kind::kElapsedSecond) &&
            second_decimals > 0) {
          out += "." + padded(sub_second, static_cast<std::size_t>(second_decimals));
          while (i + 1 < tokens.size() && tokens[i + 1].kind == Kind::kDigit) ++i;
        } else {
          out += '.';
        }
        break;
      case Kind::kLiteral: out += t.text; break;
      case Kind::kComma: out += ','; break;
      case Kind::kSlash: out += '/'; break;
      case Kind::kPercent: out += '%'; break;
      case Kind::kDigit: out += t.text == "0" ? "0" : ""; break;
      default: throw Unsupported("TEXT format mixing dates and numbers");
    }
  }
  return out;
}

std::string with_text(const std::vector<FormatToken>& tokens, std::string_view text) {
  std::string out;
  for (const FormatToken& t : tokens) {
    if (t.kind == Kind::kAt) out += text;
    else if (t.kind == Kind::kLiteral) out += t.text;
  }
  return out;
}

}  // namespace

namespace {

// A section's condition: "[>=1000]" holds >= and 1000.
struct Condition {
  std::string op;
  double bound = 0;
  bool holds(double v) const {
    if (op == "<") return v < bound;
    if (op == "<=") return v <= bound;
    if (op == ">") return v > bound;
    if (op == ">=") return v >= bound;
    if (op == "=") return v == bound;
    return v != bound;  // "<>"
  }
};

std::optional<Condition> condition_of(std::string_view section) {
  for (std::size_t open = section.find('['); open != std::string_view::npos; open = section.find('[', open + 1)) {
    const std::size_t close = section.find(']', open);
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view inside = section.substr(open + 1, close - open - 1);
    if (inside.empty() || (inside[0] != '<' && inside[0] != '>' && inside[0] != '=')) continue;
    Condition c;
    while (!inside.empty() && (inside[0] == '<' || inside[0] == '>' || inside[0] == '=')) {
      c.op += inside[0];
      inside.remove_prefix(1);
    }
    const std::string bound(inside);
    char* end = nullptr;
    c.bound = std::strtod(bound.c_str(), &end);
    const bool known = c.op == "<" || c.op == "<=" || c.op == ">" || c.op == ">=" || c.op == "=" || c.op == "<>";
    if (bound.empty() || *end != '\0' || !known) throw Unsupported("TEXT format with the condition [" + c.op + bound + "]");
    return c;
  }
  return std::nullopt;
}

// The section of a code with conditions ("[>=1000]0,\"K\";0") that shows a
// value: the first whose condition holds, else the first without one.
// Negative values are not computed there: whether Excel then writes the
// minus sign depends on the conditions.
std::size_t conditional_section(double value, const std::vector<std::string_view>& sections,
                                const std::vector<std::optional<Condition>>& conditions) {
  if (value < 0) throw Unsupported("TEXT format with conditions for a negative number");
  for (std::size_t i = 0; i < sections.size() && i < 3; ++i) {
    if (!conditions[i] || conditions[i]->holds(value)) return i;
  }
  throw Unsupported("TEXT format whose conditions leave the number without a section");
}

}  // namespace

std::optional<std::string> format_number(double value, std::string_view code, DateSystem dates) {
  const std::vector<std::string_view> sections = split_sections(code);
  if (sections.size() > 4) throw Unsupported("TEXT format with more than four sections");
  std::vector<std::optional<Condition>> conditions;
  for (std::string_view section : sections) conditions.push_back(condition_of(section));
  const bool conditional = std::any_of(conditions.begin(), conditions.end(), [](const auto& c) { return c.has_value(); });
  std::size_t chosen = 0;
  bool show_sign = value < 0;
  if (conditional) {
    chosen = conditional_section(value, sections, conditions);
  } else {
    if (value < 0 && sections.size() >= 2) chosen = 1, show_sign = false;
    if (value == 0 && sections.size() >= 3) chosen = 2;
  }
  std::vector<FormatToken> tokens = format_tokens(sections[chosen]);
  bool is_date = false;
  for (const FormatToken& t : tokens) is_date = is_date || is_date_kind(t.kind);
  if (is_date) {
    if (value < 0) return std::nullopt;
    return format_date(value, std::move(tokens), dates);
  }
  std::string text = format_plain(std::fabs(value), tokens);
  if (show_sign) text.insert(0, "-");
  return text;
}

std::string format_text(std::string_view text, std::string_view code) {
  const std::vector<std::string_view> sections = split_sections(code);
  if (sections.size() == 4) return with_text(format_tokens(sections[3]), text);
  if (sections.size() == 1 && sections[0].find('@') != std::string_view::npos) return with_text(format_tokens(sections[0]), text);
  return std::string(text);
}

}  // namespace ov::formula
