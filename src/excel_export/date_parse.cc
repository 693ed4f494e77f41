#include "excel_export/date_parse.h"

#include <array>
#include <string_view>
#include <vector>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <date/date.h>

#include "platform/text/ascii.h"

namespace ov::excel_export {
namespace {

constexpr std::array<const char*, 12> kMonths = {"january", "february", "march",     "april",   "may",      "june",
                                                  "july",    "august",   "september", "october", "november", "december"};
constexpr std::array<const char*, 12> kMonthsShort = {"jan", "feb", "mar", "apr", "may", "jun",
                                                       "jul", "aug", "sep", "oct", "nov", "dec"};

// The pattern each directive matches; alternatives are tried in this order,
// so "%d%m" reads "1112" as day 11 and month 12.
const char* directive_pattern(char d) {
  switch (d) {
    case 'd': return "(3[0-1]|[1-2]\\d|0[1-9]|[1-9]| [1-9])";
    case 'f': return "([0-9]{1,6})";
    case 'H': return "(2[0-3]|[0-1]\\d|\\d)";
    case 'I': return "(1[0-2]|0[1-9]|[1-9])";
    case 'G': return "(\\d\\d\\d\\d)";
    case 'j': return "(36[0-6]|3[0-5]\\d|[1-2]\\d\\d|0[1-9]\\d|00[1-9]|[1-9]\\d|0[1-9]|[1-9])";
    case 'm': return "(1[0-2]|0[1-9]|[1-9])";
    case 'M': return "([0-5]\\d|\\d)";
    case 'S': return "(6[0-1]|[0-5]\\d|\\d)";
    case 'U':
    case 'W': return "(5[0-3]|[0-4]\\d|\\d)";
    case 'w': return "([0-6])";
    case 'u': return "([1-7])";
    case 'V': return "(5[0-3]|0[1-9]|[1-4]\\d|\\d)";
    case 'y': return "(\\d\\d)";
    case 'Y': return "(\\d\\d\\d\\d)";
    case 'z': return "([+-]\\d\\d:?[0-5]\\d(?::?[0-5]\\d(?:\\.\\d{1,6})?)?|(?-i:Z))";
    case 'A': return "(monday|tuesday|wednesday|thursday|friday|saturday|sunday)";
    case 'a': return "(mon|tue|wed|thu|fri|sat|sun)";
    case 'B': return "(january|february|march|april|may|june|july|august|september|october|november|december)";
    case 'b': return "(jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)";
    case 'p': return "(am|pm)";
    case 'Z': return "(utc|gmt)";
    default: return nullptr;
  }
}

// The C locale's composite directives.
const char* composite(char d) {
  switch (d) {
    case 'c': return "%a %b %d %H:%M:%S %Y";
    case 'x': return "%m/%d/%y";
    case 'X': return "%H:%M:%S";
    default: return nullptr;
  }
}

bool is_regex_special(char c) {
  static constexpr std::string_view special = "\\.^$*+?(){}[]|";
  return special.find(c) != std::string_view::npos;
}

// Builds the regular expression of `format`, appending the directive of
// each capture group to `groups`. False on a bad directive or a stray "%".
bool build_pattern(const std::string& format, std::string& regex, std::string& groups) {
  for (std::size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c == '%') {
      if (i + 1 >= format.size()) return false;
      char d = format[++i];
      if (d == '%') {
        regex += '%';
      } else if (const char* sub = composite(d)) {
        if (!build_pattern(sub, regex, groups)) return false;
      } else if (const char* p = directive_pattern(d)) {
        regex += p;
        groups += d;
      } else {
        return false;
      }
    } else if (is_ascii_space(c)) {
      while (i + 1 < format.size() && is_ascii_space(format[i + 1])) ++i;
      regex += "\\s+";
    } else {
      if (is_regex_special(c)) regex += '\\';
      regex += c;
    }
  }
  return true;
}

int to_int(std::string_view s) {
  int v = 0;
  for (char c : s)
    if (is_ascii_digit(c)) v = v * 10 + (c - '0');
  return v;
}

int month_from_name(std::string_view name, bool full) {
  std::string lowered = ascii_lower(name);
  const auto& names = full ? kMonths : kMonthsShort;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (lowered == names[i]) return static_cast<int>(i) + 1;
  return 0;
}

// Offset in seconds of a %z text ("+01:00", "-0530", "Z").
std::int64_t offset_seconds(std::string_view z, std::int64_t& micros) {
  micros = 0;
  if (z == "Z") return 0;
  int sign = z[0] == '-' ? -1 : 1;
  std::string digits;
  std::string fraction;
  bool in_fraction = false;
  for (char c : z.substr(1)) {
    if (c == '.') in_fraction = true;
    else if (is_ascii_digit(c)) (in_fraction ? fraction : digits) += c;
  }
  std::int64_t hours = to_int(digits.substr(0, 2));
  std::int64_t minutes = to_int(digits.substr(2, 2));
  std::int64_t seconds = digits.size() >= 6 ? to_int(digits.substr(4, 2)) : 0;
  if (!fraction.empty()) {
    fraction.resize(6, '0');
    micros = sign * static_cast<std::int64_t>(to_int(fraction));
  }
  return sign * (hours * 3600 + minutes * 60 + seconds);
}

}  // namespace

struct DateFormat::Impl {
  pcre2_code* code = nullptr;
  std::string groups;
  ~Impl() {
    if (code) pcre2_code_free(code);
  }
};

DateFormat::DateFormat(const std::string& format) : impl_(std::make_unique<Impl>()) {
  std::string regex;
  if (!build_pattern(format, regex, impl_->groups)) return;
  int error = 0;
  PCRE2_SIZE offset = 0;
  impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(regex.data()), regex.size(), PCRE2_CASELESS, &error,
                              &offset, nullptr);
}

DateFormat::DateFormat(DateFormat&&) noexcept = default;
DateFormat& DateFormat::operator=(DateFormat&&) noexcept = default;
DateFormat::~DateFormat() = default;

std::optional<ParsedDateTime> DateFormat::parse(const std::string& text) const {
  if (!impl_->code) return std::nullopt;
  pcre2_match_data* md = pcre2_match_data_create_from_pattern(impl_->code, nullptr);
  int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, PCRE2_ANCHORED, md,
                       nullptr);
  std::vector<std::string> captured;
  bool whole = false;
  if (rc > 0) {
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
    whole = ov[1] == text.size();  // a shorter match leaves unconverted text
    for (std::size_t g = 1; g <= impl_->groups.size(); ++g) {
      if (static_cast<int>(g) < rc && ov[2 * g] != PCRE2_UNSET)
        captured.emplace_back(text.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]));
      else
        captured.emplace_back();
    }
  }
  pcre2_match_data_free(md);
  if (!whole) return std::nullopt;

  int year = 1900, month = 1, day = 1, hour = 0, minute = 0, second = 0, julian = -1;
  int hour12 = -1;
  int pm = -1;
  std::int64_t fraction = 0, offset = 0, offset_micros = 0;
  bool has_offset = false;
  for (std::size_t g = 0; g < impl_->groups.size(); ++g) {
    const std::string& v = captured[g];
    switch (impl_->groups[g]) {
      case 'Y': year = to_int(v); break;
      case 'y': year = to_int(v) + (to_int(v) <= 68 ? 2000 : 1900); break;
      case 'm': month = to_int(v); break;
      case 'B': month = month_from_name(v, true); break;
      case 'b': month = month_from_name(v, false); break;
      case 'd': day = to_int(v); break;
      case 'H': hour = to_int(v); break;
      case 'I': hour12 = to_int(v); break;
      case 'p': pm = ascii_equals_ignoring_case(v, "pm") ? 1 : 0; break;
      case 'M': minute = to_int(v); break;
      case 'S': second = to_int(v); break;
      case 'j': julian = to_int(v); break;
      case 'f': {
        std::string digits = v;
        digits.resize(6, '0');
        fraction = to_int(digits);
        break;
      }
      case 'z':
        offset = offset_seconds(v, offset_micros);
        has_offset = true;
        break;
      default: break;  // week days and week numbers do not move the date
    }
  }
  if (hour12 >= 0) {
    hour = hour12 % 12;
    if (pm == 1) hour += 12;
  }
  if (year < 1 || second > 59) return std::nullopt;
  date::sys_days days;
  if (julian > 0) {
    days = date::sys_days(date::year(year) / 1 / 1) + date::days(julian - 1);
  } else {
    auto ymd = date::year(year) / date::month(static_cast<unsigned>(month)) / date::day(static_cast<unsigned>(day));
    if (!ymd.ok()) return std::nullopt;
    days = date::sys_days(ymd);
  }
  std::int64_t micros = static_cast<std::int64_t>(days.time_since_epoch().count()) * 86400LL * 1000000LL +
                        ((hour * 3600LL + minute * 60LL + second) * 1000000LL) + fraction;
  if (has_offset) micros -= offset * 1000000LL + offset_micros;
  return ParsedDateTime{micros, has_offset};
}

}  // namespace ov::excel_export
