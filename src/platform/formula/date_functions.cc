// DATE, DATEVALUE, TIME, TIMEVALUE, YEAR, MONTH, DAY, HOUR, MINUTE, SECOND, EDATE,
// EOMONTH, DATEDIF, DAYS, WEEKDAY, WEEKNUM, ISOWEEKNUM, NETWORKDAYS(.INTL)
// and WORKDAY(.INTL), in the workbook's date system.
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/formula/date_calc.h"
#include "platform/formula/function_args.h"
#include "platform/text/ascii.h"

namespace ov::formula {
namespace {

using Args = std::span<const Arg>;

// Argument `index` as a whole serial day: a number or date text, its
// fraction dropped; #NUM! before the first or past the last day.
Coerced<long> day_arg(Args args, std::size_t index, const CallContext& context) {
  auto number = number_arg(args, index, context);
  if (!number) return *number.error;
  if (number.value < 0 || number.value >= static_cast<double>(max_date_serial(context.date_system())) + 1) {
    return Error::kNum;
  }
  return static_cast<long>(std::floor(number.value));
}

Value serial_or_num(std::optional<long> serial) {
  if (!serial) return Error::kNum;
  return static_cast<double>(*serial);
}

Value date(Args args, const CallContext& context) {
  auto year = integer_arg(args, 0, context);
  if (!year) return *year.error;
  auto month = integer_arg(args, 1, context);
  if (!month) return *month.error;
  auto day = integer_arg(args, 2, context);
  if (!day) return *day.error;
  // Years 0-1899 count from 1900, as in Excel.
  double y = year.value;
  if (y < 0 || y >= 10000) return Error::kNum;
  if (y < 1900) y += 1900;
  if (std::fabs(month.value) > 1e6 || std::fabs(day.value) > 1e8) return Error::kNum;
  const DateSystem system = context.date_system();
  const long serial =
      serial_from_date(static_cast<int>(y), static_cast<int>(month.value), static_cast<int>(day.value), system);
  if (serial < 0 || serial > max_date_serial(system)) return Error::kNum;
  return static_cast<double>(serial);
}

// Whether a text reads as a date or time rather than as a plain number:
// it has a separator of dates or times, or a word (a month, AM/PM).
bool reads_as_date_or_time(const std::string& text) {
  for (char c : text) {
    if (c == '/' || c == '-' || c == ':' || (is_ascii_letter(c) && ascii_lower(c) != 'e')) return true;
  }
  return false;
}

// DATEVALUE and TIMEVALUE: the day, or the time of day, of a text holding
// a date, a time or both; a text that is a plain number is neither.
Value date_or_time_value(Args args, const CallContext& context, bool day) {
  const auto* text = std::get_if<std::string>(&args[0].scalar());
  if (!text || !reads_as_date_or_time(*text)) return Error::kValue;
  auto serial = parse_number_text(*text, context.date_system());
  if (!serial || *serial < 0) return Error::kValue;
  return day ? std::floor(*serial) : *serial - std::floor(*serial);
}

Value datevalue(Args args, const CallContext& context) { return date_or_time_value(args, context, true); }
Value timevalue(Args args, const CallContext& context) { return date_or_time_value(args, context, false); }

Value time(Args args, const CallContext& context) {
  auto hours = integer_arg(args, 0, context);
  if (!hours) return *hours.error;
  auto minutes = integer_arg(args, 1, context);
  if (!minutes) return *minutes.error;
  auto seconds = integer_arg(args, 2, context);
  if (!seconds) return *seconds.error;
  if (hours.value > 32767 || minutes.value > 32767 || seconds.value > 32767) return Error::kNum;
  const double total = hours.value * 3600 + minutes.value * 60 + seconds.value;
  if (total < 0) return Error::kNum;
  return std::fmod(total, 86400) / 86400;
}

// YEAR, MONTH and DAY round the time of day to the second first, as Excel
// does: a moment less than half a second before midnight is the next day.
template <typename Part>
Value date_part(Args args, const CallContext& context, Part&& part) {
  auto number = number_arg(args, 0, context);
  if (!number) return *number.error;
  const DateSystem system = context.date_system();
  const double serial = std::floor(number.value + 0.5 / 86400);
  if (number.value < 0 || serial > static_cast<double>(max_date_serial(system))) return Error::kNum;
  return static_cast<double>(part(date_from_serial(static_cast<long>(serial), system)));
}

Value year(Args args, const CallContext& context) {
  return date_part(args, context, [](const CivilDate& d) { return d.year; });
}
Value month(Args args, const CallContext& context) {
  return date_part(args, context, [](const CivilDate& d) { return d.month; });
}
Value day(Args args, const CallContext& context) {
  return date_part(args, context, [](const CivilDate& d) { return d.day; });
}

// The time of day of a serial in whole seconds, rounded to the nearest
// second as Excel shows and splits it.
Coerced<long> second_of_day(Args args, const CallContext& context) {
  auto number = number_arg(args, 0, context);
  if (!number) return *number.error;
  if (number.value < 0) return Error::kNum;
  const double fraction = number.value - std::floor(number.value);
  return static_cast<long>(std::llround(fraction * 86400) % 86400);
}

Value hour(Args args, const CallContext& context) {
  auto s = second_of_day(args, context);
  if (!s) return *s.error;
  return static_cast<double>(s.value / 3600);
}
Value minute(Args args, const CallContext& context) {
  auto s = second_of_day(args, context);
  if (!s) return *s.error;
  return static_cast<double>(s.value / 60 % 60);
}
Value second(Args args, const CallContext& context) {
  auto s = second_of_day(args, context);
  if (!s) return *s.error;
  return static_cast<double>(s.value % 60);
}

Value edate(Args args, const CallContext& context) {
  auto start = day_arg(args, 0, context);
  if (!start) return *start.error;
  auto months = integer_arg(args, 1, context);
  if (!months) return *months.error;
  if (std::fabs(months.value) > 120000) return Error::kNum;
  return serial_or_num(add_months(start.value, static_cast<long>(months.value), context.date_system()));
}

Value eomonth(Args args, const CallContext& context) {
  auto start = day_arg(args, 0, context);
  if (!start) return *start.error;
  auto months = integer_arg(args, 1, context);
  if (!months) return *months.error;
  if (std::fabs(months.value) > 120000) return Error::kNum;
  return serial_or_num(end_of_month(start.value, static_cast<long>(months.value), context.date_system()));
}

Value datedif(Args args, const CallContext& context) {
  auto start = day_arg(args, 0, context);
  if (!start) return *start.error;
  auto end = day_arg(args, 1, context);
  if (!end) return *end.error;
  auto unit = text_arg(args, 2);
  if (!unit) return *unit.error;
  if (start.value > end.value) return Error::kNum;
  return serial_or_num(date_difference(start.value, end.value, unit.value, context.date_system()));
}

// DAYS(end, start): the difference of two numbers as they are, a time of
// day included; a date text counts as its day only (DATEVALUE).
Coerced<double> days_operand(Args args, std::size_t index, const CallContext& context) {
  const Scalar& v = args[index].scalar();
  auto number = to_number(v, context.date_system());
  if (!number) return *number.error;
  if (number.value < 0 || number.value >= static_cast<double>(max_date_serial(context.date_system())) + 1) {
    return Error::kNum;
  }
  if (std::holds_alternative<std::string>(v)) number.value = std::floor(number.value);
  return number;
}

Value days(Args args, const CallContext& context) {
  auto end = days_operand(args, 0, context);
  if (!end) return *end.error;
  auto start = days_operand(args, 1, context);
  if (!start) return *start.error;
  return end.value - start.value;
}

Value weekday(Args args, const CallContext& context) {
  auto serial = day_arg(args, 0, context);
  if (!serial) return *serial.error;
  auto type = integer_arg(args, 1, context, 1);
  if (!type) return *type.error;
  auto number = weekday_number(serial.value, static_cast<int>(std::clamp(type.value, -1.0, 100.0)), context.date_system());
  if (!number) return Error::kNum;
  return static_cast<double>(*number);
}

Value weeknum(Args args, const CallContext& context) {
  auto serial = day_arg(args, 0, context);
  if (!serial) return *serial.error;
  auto type = integer_arg(args, 1, context, 1);
  if (!type) return *type.error;
  auto week = week_number(serial.value, static_cast<int>(std::clamp(type.value, -1.0, 100.0)), context.date_system());
  if (!week) return Error::kNum;
  return static_cast<double>(*week);
}

Value isoweeknum(Args args, const CallContext& context) {
  auto serial = day_arg(args, 0, context);
  if (!serial) return *serial.error;
  return static_cast<double>(iso_week_number(serial.value, context.date_system()));
}

// The holidays argument: every number of the cells or array, as whole
// days; a text or error among them is #VALUE! or that error.
std::optional<Error> read_holidays(Args args, std::size_t index, const CallContext& context, std::vector<long>& out) {
  if (!given(args, index)) return std::nullopt;
  std::optional<Error> error;
  for_each_used_cell(args[index], [&](const Scalar& cell) {
    if (std::holds_alternative<Blank>(cell)) return true;
    auto number = to_number(cell, context.date_system());
    if (!number || number.value < 0) {
      error = number ? Error::kNum : *number.error;
      return false;
    }
    out.push_back(static_cast<long>(std::floor(number.value)));
    return true;
  });
  return error;
}

// NETWORKDAYS.INTL's and WORKDAY.INTL's weekend: a number or a mask text.
Coerced<Weekend> weekend_arg(Args args, std::size_t index, const CallContext& context) {
  if (!given(args, index)) return *weekend_from_number(1);
  const Scalar& v = args[index].scalar();
  if (const auto* mask = std::get_if<std::string>(&v)) {
    auto weekend = weekend_from_mask(*mask);
    if (!weekend) return Error::kValue;
    return *weekend;
  }
  auto code = integer_arg(args, index, context);
  if (!code) return *code.error;
  auto weekend = weekend_from_number(static_cast<int>(std::clamp(code.value, -1.0, 100.0)));
  if (!weekend) return Error::kNum;
  return *weekend;
}

Value network_days(Args args, const CallContext& context, std::size_t weekend_index, std::size_t holidays_index) {
  auto start = day_arg(args, 0, context);
  if (!start) return *start.error;
  auto end = day_arg(args, 1, context);
  if (!end) return *end.error;
  auto weekend = weekend_arg(args, weekend_index, context);
  if (!weekend) return *weekend.error;
  std::vector<long> holidays;
  if (auto error = read_holidays(args, holidays_index, context, holidays)) return *error;
  return static_cast<double>(working_days(start.value, end.value, weekend.value, holidays, context.date_system()));
}

Value work_day(Args args, const CallContext& context, std::size_t weekend_index, std::size_t holidays_index) {
  auto start = day_arg(args, 0, context);
  if (!start) return *start.error;
  auto count = integer_arg(args, 1, context);
  if (!count) return *count.error;
  auto weekend = weekend_arg(args, weekend_index, context);
  if (!weekend) return *weekend.error;
  std::vector<long> holidays;
  if (auto error = read_holidays(args, holidays_index, context, holidays)) return *error;
  const DateSystem system = context.date_system();
  const bool no_working_day = std::all_of(weekend.value.begin(), weekend.value.end(), [](bool off) { return off; });
  if (no_working_day) return Error::kValue;
  if (std::fabs(count.value) > static_cast<double>(max_date_serial(system))) return Error::kNum;
  const long serial = add_working_days(start.value, static_cast<long>(count.value), weekend.value, holidays, system);
  if (serial < 0 || serial > max_date_serial(system)) return Error::kNum;
  return static_cast<double>(serial);
}

// DAYS360: days between two dates counting 30-day months. The US method
// (default) takes a start on the last day of a month as the 30th, and an
// end on a 31st as the 1st of the next month unless the start is the 30th
// or later; the European method makes every 31st a 30th.
Value days360(Args args, const CallContext& context) {
  auto start = day_arg(args, 0, context);
  if (!start) return *start.error;
  auto end = day_arg(args, 1, context);
  if (!end) return *end.error;
  auto european = boolean_arg(args, 2, false);
  if (!european) return *european.error;
  const DateSystem system = context.date_system();
  CivilDate a = date_from_serial(start.value, system);
  CivilDate b = date_from_serial(end.value, system);
  const bool start_month_end = date_from_serial(start.value + 1, system).day == 1;
  int start_day = std::min(a.day, 30);
  if (!european.value && start_month_end) start_day = 30;
  int end_day = std::min(b.day, 30);
  if (!european.value && b.day == 31) {
    if (start_day < 30) {
      end_day = 1;
      b.month += 1;
    } else {
      end_day = 30;
    }
  }
  return static_cast<double>((b.year - a.year) * 360 + (b.month - a.month) * 30 + (end_day - start_day));
}

constexpr std::size_t kNoArgument = 99;

Value networkdays(Args args, const CallContext& context) { return network_days(args, context, kNoArgument, 2); }
Value networkdays_intl(Args args, const CallContext& context) { return network_days(args, context, 2, 3); }
Value workday(Args args, const CallContext& context) { return work_day(args, context, kNoArgument, 2); }
Value workday_intl(Args args, const CallContext& context) { return work_day(args, context, 2, 3); }

}  // namespace

void register_date_functions(FunctionRegistry& registry) {
  registry.add({"DATE", 3, 3, {}, date});
  registry.add({"DATEVALUE", 1, 1, {}, datevalue});
  registry.add({"TIME", 3, 3, {}, time});
  registry.add({"TIMEVALUE", 1, 1, {}, timevalue});
  registry.add({"YEAR", 1, 1, {}, year});
  registry.add({"MONTH", 1, 1, {}, month});
  registry.add({"DAY", 1, 1, {}, day});
  registry.add({"HOUR", 1, 1, {}, hour});
  registry.add({"MINUTE", 1, 1, {}, minute});
  registry.add({"SECOND", 1, 1, {}, second});
  registry.add({"EDATE", 2, 2, {}, edate});
  registry.add({"EOMONTH", 2, 2, {}, eomonth});
  registry.add({"DATEDIF", 3, 3, {}, datedif});
  registry.add({"DAYS", 2, 2, {}, days});
  registry.add({"WEEKDAY", 1, 2, {}, weekday});
  registry.add({"WEEKNUM", 1, 2, {}, weeknum});
  registry.add({"ISOWEEKNUM", 1, 1, {}, isoweeknum});
  registry.add({"DAYS360", 2, 3, {}, days360});
  const std::vector<Param> two_days_then_holidays = {Param::kScalar, Param::kScalar, Param::kReference};
  const std::vector<Param> intl = {Param::kScalar, Param::kScalar, Param::kScalar, Param::kReference};
  registry.add({"NETWORKDAYS", 2, 3, two_days_then_holidays, networkdays});
  registry.add({"NETWORKDAYS.INTL", 2, 4, intl, networkdays_intl});
  registry.add({"WORKDAY", 2, 3, two_days_then_holidays, workday});
  registry.add({"WORKDAY.INTL", 2, 4, intl, workday_intl});
}

}  // namespace ov::formula
