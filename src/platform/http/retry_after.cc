#include "platform/http/retry_after.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "platform/text/ascii.h"
#include "platform/text/trim.h"

namespace ov::http {
namespace {

// Beyond any wait a client would honour; keeps the arithmetic in range.
constexpr double LONGEST_READ_SECONDS = 1e9;

std::optional<double> delta_seconds(std::string_view value) {
  if (value.empty() || !all_ascii_digits(value)) return std::nullopt;
  double seconds = 0;
  for (char c : value) {
    seconds = seconds * 10 + (c - '0');
    if (seconds > LONGEST_READ_SECONDS) return LONGEST_READ_SECONDS;
  }
  return seconds;
}

int month_number(const char* name) {
  static constexpr std::array<const char*, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (std::size_t i = 0; i < months.size(); ++i)
    if (std::string_view(name) == months[i]) return static_cast<int>(i) + 1;
  return 0;
}

struct DateFields {
  int year = 0, day = 0, hour = 0, minute = 0, second = 0;
  char month[4] = {0};
};

// The three forms an HTTP date may take; `consumed` makes sure the whole
// value was read.
std::optional<DateFields> date_fields(const std::string& text) {
  DateFields f;
  char weekday[16] = {0};
  int consumed = 0;
  auto whole = [&](int fields, int expected) { return fields == expected && consumed == static_cast<int>(text.size()); };
  // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT"
  if (whole(std::sscanf(text.c_str(), "%3[A-Za-z], %2d %3[A-Za-z] %4d %2d:%2d:%2d GMT%n", weekday, &f.day, f.month,
                        &f.year, &f.hour, &f.minute, &f.second, &consumed),
            7))
    return f;
  // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT"
  consumed = 0;
  if (whole(std::sscanf(text.c_str(), "%15[A-Za-z], %2d-%3[A-Za-z]-%2d %2d:%2d:%2d GMT%n", weekday, &f.day, f.month,
                        &f.year, &f.hour, &f.minute, &f.second, &consumed),
            7)) {
    f.year += f.year < 70 ? 2000 : 1900;
    return f;
  }
  // asctime: "Sun Nov  6 08:49:37 1994"
  consumed = 0;
  if (whole(std::sscanf(text.c_str(), "%3[A-Za-z] %3[A-Za-z] %2d %2d:%2d:%2d %4d%n", weekday, f.month, &f.day,
                        &f.hour, &f.minute, &f.second, &f.year, &consumed),
            7))
    return f;
  return std::nullopt;
}

std::optional<std::chrono::system_clock::time_point> http_date(std::string_view value) {
  auto f = date_fields(std::string(value));
  if (!f) return std::nullopt;
  using namespace std::chrono;
  const int month = month_number(f->month);
  year_month_day date{year(f->year), std::chrono::month(static_cast<unsigned>(month)),
                      std::chrono::day(static_cast<unsigned>(f->day))};
  if (month == 0 || !date.ok() || f->hour > 23 || f->minute > 59 || f->second > 60) return std::nullopt;
  return sys_days(date) + hours(f->hour) + minutes(f->minute) + seconds(f->second);
}

}  // namespace

std::optional<double> retry_after_seconds(std::string_view value, std::chrono::system_clock::time_point now) {
  value = trim_blanks(value);
  if (auto seconds = delta_seconds(value)) return seconds;
  auto when = http_date(value);
  if (!when) return std::nullopt;
  double seconds = std::chrono::duration<double>(*when - now).count();
  return std::clamp(seconds, 0.0, LONGEST_READ_SECONDS);
}

}  // namespace ov::http
