#include "platform/xlsx/number_format.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "platform/text/ascii.h"

namespace ov::xlsx {
namespace {

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// Days since 1970-01-01 to a proleptic Gregorian date (H. Hinnant's algorithm).
CivilDate civil_from_days(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto day_of_era = static_cast<unsigned>(days - era * 146097);
  const unsigned year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const unsigned mp = (5 * day_of_year + 2) / 153;
  const unsigned day = day_of_year - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2), month, day};
}

constexpr std::int64_t kDays1899_12_30 = -25569;  // 1899-12-30 counted from 1970-01-01
constexpr double kLastSerial = 2958466;           // 10000-01-01

// A proleptic Gregorian date to days since 1970-01-01.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

bool read_digits(std::string_view text, std::size_t& at, std::size_t count, int& value) {
  value = 0;
  for (std::size_t i = 0; i < count; ++i, ++at) {
    if (at >= text.size() || !is_ascii_digit(text[at])) return false;
    value = value * 10 + (text[at] - '0');
  }
  return true;
}

// "hh:mm" or "hh:mm:ss" at `at`; fractions of a second and a zone may follow.
bool read_time_of_day(std::string_view text, std::size_t& at, int& seconds) {
  int hour = 0, minute = 0, second = 0;
  if (!read_digits(text, at, 2, hour) || at >= text.size() || text[at++] != ':' || !read_digits(text, at, 2, minute)) {
    return false;
  }
  if (at < text.size() && text[at] == ':') {
    ++at;
    if (!read_digits(text, at, 2, second)) return false;
  }
  if (hour > 23 || minute > 59 || second > 59) return false;
  seconds = hour * 3600 + minute * 60 + second;
  return true;
}

}  // namespace

std::optional<double> iso_to_serial(std::string_view text) {
  std::size_t at = 0;
  int seconds = 0;
  // A time of day alone: its fraction of a day, as a time cell stores it.
  if (text.size() >= 5 && (text[0] == 'T' || text[2] == ':')) {
    if (text[0] == 'T') ++at;
    if (!read_time_of_day(text, at, seconds)) return std::nullopt;
    return seconds / 86400.0;
  }
  int year = 0, month = 0, day = 0;
  if (!read_digits(text, at, 4, year) || at >= text.size() || text[at++] != '-' ||
      !read_digits(text, at, 2, month) || at >= text.size() || text[at++] != '-' ||
      !read_digits(text, at, 2, day)) {
    return std::nullopt;
  }
  if (at < text.size() && (text[at] == 'T' || text[at] == ' ')) {
    ++at;
    if (!read_time_of_day(text, at, seconds)) return std::nullopt;
  }
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  double days = static_cast<double>(days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) -
                                    kDays1899_12_30);
  if (days < 61) days -= 1;  // before 1 March 1900 the 1900 system counts one day less
  if (days < 0) return std::nullopt;
  return days + seconds / 86400.0;
}

FormatKind builtin_format_kind(int format_id) {
  if (format_id == 46) return FormatKind::Duration;
  bool date = (format_id >= 14 && format_id <= 22) || format_id == 45 || format_id == 47;
  return date ? FormatKind::Date : FormatKind::Number;
}

namespace {

// "[h]", "[hh]", "[mm]", "[s]"...: one letter of h, m, s repeated.
bool is_elapsed_part(std::string_view inside) {
  if (inside.empty()) return false;
  char letter = ascii_lower(inside.front());
  if (letter != 'h' && letter != 'm' && letter != 's') return false;
  for (char c : inside) {
    if (ascii_lower(c) != letter) return false;
  }
  return true;
}

}  // namespace

FormatKind format_code_kind(std::string_view code) {
  bool date = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    switch (c) {
      case ';':
        return date ? FormatKind::Date : FormatKind::Number;  // only the first section decides
      case '"': {
        std::size_t close = code.find('"', i + 1);
        if (close == std::string_view::npos) return FormatKind::Number;
        i = close;
        break;
      }
      case '[': {
        std::size_t close = code.find(']', i + 1);
        if (close == std::string_view::npos) return FormatKind::Number;
        if (is_elapsed_part(code.substr(i + 1, close - i - 1))) return FormatKind::Duration;
        i = close;
        break;
      }
      case '\\':
      case '_':
      case '*':
        ++i;  // the next character is shown, padded or repeated, not interpreted
        break;
      default:
        switch (ascii_lower(c)) {
          case 'd':
          case 'm':
          case 'y':
          case 'h':
          case 's':
            date = true;
            break;
          default:
            break;
        }
    }
  }
  return date ? FormatKind::Date : FormatKind::Number;
}

std::optional<std::string> duration_text(double days) {
  if (!std::isfinite(days) || std::fabs(days) >= 3652500) return std::nullopt;
  auto seconds = static_cast<std::int64_t>(std::llround(days * 86400.0));
  std::string sign = seconds < 0 ? "-" : "";
  if (seconds < 0) seconds = -seconds;
  char rest[8];
  std::snprintf(rest, sizeof rest, ":%02d:%02d", static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return sign + std::to_string(seconds / 3600) + rest;
}

std::optional<std::string> serial_to_text(double serial) {
  if (!std::isfinite(serial) || serial < 0 || serial >= kLastSerial) return std::nullopt;
  auto seconds = static_cast<std::int64_t>(std::llround(serial * 86400.0));
  std::int64_t days = seconds / 86400;
  std::int64_t second_of_day = seconds % 86400;
  // Serials below 60 count from 1899-12-31: the 1900 system believes in a
  // 29 February 1900 and every later serial is one day ahead of the calendar.
  if (days > 0 && days < 60) days += 1;
  if (days >= static_cast<std::int64_t>(kLastSerial)) return std::nullopt;
  CivilDate date = civil_from_days(kDays1899_12_30 + days);
  // Written by hand: this runs for every date cell of a sheet.
  char text[19];
  auto put = [&](int at, long value, int width) {
    for (int i = width - 1; i >= 0; --i, value /= 10) text[at + i] = static_cast<char>('0' + value % 10);
  };
  put(0, static_cast<long>(date.year), 4);
  text[4] = '-';
  put(5, date.month, 2);
  text[7] = '-';
  put(8, date.day, 2);
  text[10] = ' ';
  put(11, static_cast<long>(second_of_day / 3600), 2);
  text[13] = ':';
  put(14, static_cast<long>(second_of_day / 60 % 60), 2);
  text[16] = ':';
  put(17, static_cast<long>(second_of_day % 60), 2);
  return std::string(text, sizeof text);
}

}  // namespace ov::xlsx
