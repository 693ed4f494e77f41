// Reading date-times with strptime formats (%Y, %m, %d, %H, %M, %S, %f, %b,
// %B, %a, %A, %p, %I, %j, %y, %z, ...), as the export's date sort keys use
// them: the whole text must match the format, letters match in any case, and
// the date must exist (31/02/2024 is not a date).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ov::excel_export {

// A date-time read from a text. Without an offset it is a local (naive)
// time; with one it is an instant, kept in UTC.
struct ParsedDateTime {
  std::int64_t micros = 0;  // microseconds since 1970-01-01 00:00 (UTC when has_offset)
  bool has_offset = false;
};

// A compiled strptime format. A format with a bad directive reads nothing.
class DateFormat {
 public:
  explicit DateFormat(const std::string& format);
  DateFormat(DateFormat&&) noexcept;
  DateFormat& operator=(DateFormat&&) noexcept;
  ~DateFormat();

  // The date-time in `text`, or no value when the text does not match the
  // whole format or names no valid date.
  std::optional<ParsedDateTime> parse(const std::string& text) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ov::excel_export
