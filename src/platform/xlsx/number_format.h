// Telling date cells from number cells, and writing serial day numbers as
// dates. A spreadsheet stores a date as a number of days; only the cell's
// number format says it is a date.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ov::xlsx {

// What a number format makes of a cell's number: a plain number, a date
// (or time of day), or elapsed time, which counts hours past a day
// ("[h]:mm:ss") and so is a duration, not a point in time.
enum class FormatKind { Number, Date, Duration };

// Built-in format ids 14-22, 45 and 47 are date and time formats; 46
// ("[h]:mm:ss") is elapsed time.
FormatKind builtin_format_kind(int format_id);
// A custom format code is elapsed time when its first section has a
// bracketed [h], [m] or [s] ([hh], [mm], [ss]); a date or time format when
// it has one of the letters d, m, y, h, s outside quoted text, bracketed
// parts ([Red], [$-409]) and escaped or padding characters (\x, _x, *x).
FormatKind format_code_kind(std::string_view code);

// Serial day number in the 1900 system (with its fictitious 29 February
// 1900, serial 60) to "YYYY-MM-DD HH:MM:SS", rounded to the second.
// Nothing when the serial is negative, not finite or past 9999-12-31.
std::optional<std::string> serial_to_text(double serial);
// Days of elapsed time as "[h]:mm:ss" shows them, rounded to the second:
// 10.632 -> "255:10:10", -0.5 -> "-12:00:00". Nothing when not finite or
// past ten thousand years.
std::optional<std::string> duration_text(double days);
// An ISO 8601 date, date-time or time of day ("2024-03-01",
// "2024-03-01T08:30:00Z", "08:30:00", "T08:30"; fractions of a second and
// zones ignored) to a serial day number in the 1900 system, a time of day
// alone giving its fraction of a day. Nothing for other text or dates
// before 1900.
std::optional<double> iso_to_serial(std::string_view text);
// The offset between the 1904 and the 1900 date systems, in days.
inline constexpr double kDate1904Offset = 1462;

}  // namespace ov::xlsx
