#include "platform/formula/date_calc.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/text/ascii.h"

namespace ov::formula {
namespace {

// Days of a month as Excel's calendar has them: February 1900 has 29 days
// in the 1900 system.
int days_in_month(int year, int month, DateSystem system) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month != 2) return kDays[month - 1];
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return leap || (year == 1900 && system == DateSystem::k1900) ? 29 : 28;
}

std::optional<long> in_range(long serial, DateSystem system) {
  if (serial < 0 || serial > max_date_serial(system)) return std::nullopt;
  return serial;
}

int first_year(DateSystem system) { return system == DateSystem::k1900 ? 1900 : 1904; }

// Month and year `months` after a date, as one count of months from year 0.
void shift_month(CivilDate& date, long months) {
  const long index = static_cast<long>(date.year) * 12 + (date.month - 1) + months;
  const long year = index >= 0 ? index / 12 : -((-index + 11) / 12);
  date.year = static_cast<int>(year);
  date.month = static_cast<int>(index - year * 12) + 1;
}

// Day of the week (0 Sunday) that starts the week for WEEKNUM's and
// WEEKDAY's return types 11..17: 11 Monday .. 16 Saturday, 17 Sunday.
int start_of_week_11_to_17(int return_type) { return (return_type - 10) % 7; }

long months_between(const CivilDate& a, const CivilDate& b) {
  long months = (static_cast<long>(b.year) - a.year) * 12 + (b.month - a.month);
  if (b.day < a.day) --months;
  return months;
}

bool is_holiday(long serial, const std::vector<long>& sorted_holidays) {
  return std::binary_search(sorted_holidays.begin(), sorted_holidays.end(), serial);
}

std::vector<long> sorted_unique(std::span<const long> holidays) {
  std::vector<long> sorted(holidays.begin(), holidays.end());
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  return sorted;
}

}  // namespace

int day_of_week(long serial, DateSystem system) {
  const long shift = system == DateSystem::k1900 ? 6 : 5;
  return static_cast<int>(((serial + shift) % 7 + 7) % 7);
}

std::optional<long> add_months(long serial, long months, DateSystem system) {
  CivilDate date = date_from_serial(serial, system);
  shift_month(date, months);
  if (date.year < first_year(system) || date.year > 9999) return std::nullopt;
  const int day = std::min(date.day, days_in_month(date.year, date.month, system));
  return in_range(serial_from_date(date.year, date.month, day, system), system);
}

std::optional<long> end_of_month(long serial, long months, DateSystem system) {
  CivilDate date = date_from_serial(serial, system);
  shift_month(date, months);
  if (date.year < first_year(system) || date.year > 9999) return std::nullopt;
  return in_range(serial_from_date(date.year, date.month, days_in_month(date.year, date.month, system), system),
                  system);
}

std::optional<long> date_difference(long start, long end, std::string_view unit, DateSystem system) {
  const std::string code = ascii_upper(unit);
  const CivilDate a = date_from_serial(start, system);
  const CivilDate b = date_from_serial(end, system);
  if (code == "D") return end - start;
  if (code == "M") return months_between(a, b);
  if (code == "Y") return months_between(a, b) / 12;
  if (code == "YM") return months_between(a, b) % 12;
  if (code == "MD") {
    if (b.day >= a.day) return b.day - a.day;
    // Days from the start's day of the month before the end's month; Excel
    // gives the same negative counts when that month is too short.
    CivilDate before = b;
    shift_month(before, -1);
    return days_in_month(before.year, before.month, system) + b.day - a.day;
  }
  if (code == "YD") {
    long anniversary = serial_from_date(b.year, a.month, a.day, system);
    if (anniversary > end) anniversary = serial_from_date(b.year - 1, a.month, a.day, system);
    return end - anniversary;
  }
  return std::nullopt;
}

std::optional<int> weekday_number(long serial, int return_type, DateSystem system) {
  const int dow = day_of_week(serial, system);
  switch (return_type) {
    case 1: return dow + 1;
    case 2: return (dow + 6) % 7 + 1;
    case 3: return (dow + 6) % 7;
    default: break;
  }
  if (return_type < 11 || return_type > 17) return std::nullopt;
  return (dow - start_of_week_11_to_17(return_type) + 7) % 7 + 1;
}

std::optional<int> week_number(long serial, int return_type, DateSystem system) {
  int start = 0;
  if (return_type == 21) return iso_week_number(serial, system);
  if (return_type == 1) start = 0;
  else if (return_type == 2) start = 1;
  else if (return_type >= 11 && return_type <= 17) start = start_of_week_11_to_17(return_type);
  else return std::nullopt;
  const CivilDate date = date_from_serial(serial, system);
  const long first = serial_from_date(date.year, 1, 1, system);
  const int offset = (day_of_week(first, system) - start + 7) % 7;
  return static_cast<int>((serial - first + offset) / 7 + 1);
}

int iso_week_number(long serial, DateSystem system) {
  const int monday_based = (day_of_week(serial, system) + 6) % 7;
  const long thursday = serial - monday_based + 3;
  const int year = date_from_serial(std::max(thursday, 1L), system).year;
  const long first = serial_from_date(year, 1, 1, system);
  return static_cast<int>((thursday - first) / 7 + 1);
}

std::optional<Weekend> weekend_from_number(int code) {
  Weekend weekend{};
  if (code >= 1 && code <= 7) {
    weekend[static_cast<std::size_t>((code + 5) % 7)] = true;
    weekend[static_cast<std::size_t>((code + 6) % 7)] = true;
  } else if (code >= 11 && code <= 17) {
    weekend[static_cast<std::size_t>(code - 11)] = true;
  } else {
    return std::nullopt;
  }
  return weekend;
}

std::optional<Weekend> weekend_from_mask(std::string_view mask) {
  if (mask.size() != 7) return std::nullopt;
  Weekend weekend{};
  for (std::size_t i = 0; i < 7; ++i) {
    if (mask[i] != '0' && mask[i] != '1') return std::nullopt;
    weekend[(i + 1) % 7] = mask[i] == '1';
  }
  return weekend;
}

long working_days(long start, long end, const Weekend& weekend, std::span<const long> holidays, DateSystem system) {
  if (start > end) return -working_days(end, start, weekend, holidays, system);
  const long per_week = std::count(weekend.begin(), weekend.end(), false);
  const long days = end - start + 1;
  long count = days / 7 * per_week;
  for (long serial = start + days / 7 * 7; serial <= end; ++serial) {
    if (!weekend[static_cast<std::size_t>(day_of_week(serial, system))]) ++count;
  }
  for (long holiday : sorted_unique(holidays)) {
    if (holiday >= start && holiday <= end && !weekend[static_cast<std::size_t>(day_of_week(holiday, system))]) {
      --count;
    }
  }
  return count;
}

long add_working_days(long start, long days, const Weekend& weekend, std::span<const long> holidays,
                      DateSystem system) {
  const std::vector<long> sorted = sorted_unique(holidays);
  const long step = days < 0 ? -1 : 1;
  long serial = start;
  for (long left = days < 0 ? -days : days; left > 0;) {
    serial += step;
    if (!weekend[static_cast<std::size_t>(day_of_week(serial, system))] && !is_holiday(serial, sorted)) --left;
  }
  return serial;
}

}  // namespace ov::formula
