// Telling date cells from number cells, and writing serial day numbers as
// dates. A spreadsheet stores a date as a number of days; only the cell's
// number format says it is a date.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ov::xlsx {

// Built-in format ids 14-22 and 45-47 are the date and time formats.
bool is_builtin_date_format(int format_id);
// A custom format code is a date or time format when its first section has
// one of the letters d, m, y, h, s outside quoted text, bracketed parts
// ([Red], [$-409]) and escaped or padding characters (\x, _x, *x).
bool is_date_format_code(std::string_view code);

// Serial day number in the 1900 system (with its fictitious 29 February
// 1900, serial 60) to "YYYY-MM-DD HH:MM:SS", rounded to the second.
// Nothing when the serial is negative, not finite or past 9999-12-31.
std::optional<std::string> serial_to_text(double serial);
// An ISO 8601 date or date-time ("2024-03-01", "2024-03-01T08:30:00Z",
// fractions of a second and zones ignored) to a serial day number in the
// 1900 system. Nothing for other text or dates before 1900.
std::optional<double> iso_to_serial(std::string_view text);
// The offset between the 1904 and the 1900 date systems, in days.
inline constexpr double kDate1904Offset = 1462;

}  // namespace ov::xlsx
