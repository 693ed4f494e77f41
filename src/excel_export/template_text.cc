#include "excel_export/template_text.h"

#include <ctime>
#include <filesystem>
#include <locale.h>
#include <time.h>

#include <date/date.h>
#include <date/tz.h>
#include <fmt/format.h>

#include "constants/constants.h"
#include "platform/json/value.h"
#include "platform/text/ascii.h"

namespace ov::excel_export {
namespace {

using namespace std::chrono;

// Month and day names are always the English ones, whatever the process's
// locale.
locale_t c_time_locale() {
  static locale_t loc = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

struct LocalFields {
  date::year_month_day ymd;
  date::hh_mm_ss<microseconds> time;
  date::weekday weekday;
  int day_of_year;
};

LocalFields local_fields(const ZonedDateTime& value) {
  auto local = value.instant + value.offset;
  auto days = floor<date::days>(local);
  date::year_month_day ymd{days};
  auto year_start = date::sys_days(ymd.year() / 1 / 1);
  return {ymd, date::hh_mm_ss<microseconds>(local - days), date::weekday(days),
          static_cast<int>((days - year_start).count()) + 1};
}

std::tm to_tm(const LocalFields& f) {
  std::tm tm{};
  tm.tm_year = static_cast<int>(f.ymd.year()) - 1900;
  tm.tm_mon = static_cast<int>(static_cast<unsigned>(f.ymd.month())) - 1;
  tm.tm_mday = static_cast<int>(static_cast<unsigned>(f.ymd.day()));
  tm.tm_hour = static_cast<int>(f.time.hours().count());
  tm.tm_min = static_cast<int>(f.time.minutes().count());
  tm.tm_sec = static_cast<int>(f.time.seconds().count());
  tm.tm_wday = static_cast<int>(f.weekday.c_encoding());
  tm.tm_yday = f.day_of_year - 1;
  tm.tm_isdst = -1;
  return tm;
}

std::string offset_text(seconds offset, bool with_colon) {
  char sign = offset < seconds(0) ? '-' : '+';
  auto total = std::abs(offset.count());
  auto hh = total / 3600, mm = (total % 3600) / 60, ss = total % 60;
  std::string sep = with_colon ? ":" : "";
  std::string out = fmt::format("{}{:02d}{}{:02d}", sign, hh, sep, mm);
  if (ss) out += fmt::format("{}{:02d}", sep, ss);
  return out;
}

// One strftime conversion (with its flags) in the C locale.
std::string c_strftime(const std::string& directive, const std::tm& tm) {
  char buf[256];
  std::size_t n = strftime_l(buf, sizeof buf, directive.c_str(), &tm, c_time_locale());
  return std::string(buf, n);
}

ZonedDateTime in_zone(Microseconds instant, const date::time_zone* zone) {
  auto info = zone->get_info(floor<seconds>(instant));
  return {instant, info.offset, info.abbrev};
}

const ZonedDateTime& find_variable(const TemplateVariables& variables, const std::string& name) {
  auto it = variables.find(name);
  if (it == variables.end()) throw MissingVariableError(printed_form(Json(name)));
  return it->second;
}

// One placeholder's content ("name" or "name:pattern").
std::string replacement(const std::string& field, const TemplateVariables& variables) {
  auto colon = field.find(':');
  std::string name = field.substr(0, colon);
  auto special = name.find_first_of(".[!");
  std::string key = name.substr(0, special);
  if (all_ascii_digits(key))
    throw TemplateFormatError("Replacement index 0 out of range for positional args tuple");
  const ZonedDateTime& value = find_variable(variables, key);
  if (special != std::string::npos) throw TemplateFormatError("Unsupported placeholder '{" + field + "}'");
  if (colon == std::string::npos) return default_date_time_text(value);
  std::string pattern = field.substr(colon + 1);
  if (pattern.find_first_of("{}") != std::string::npos)
    throw TemplateFormatError("Unsupported placeholder '{" + field + "}'");
  return format_date_time(value, pattern);
}

}  // namespace

std::string default_date_time_text(const ZonedDateTime& value) {
  LocalFields f = local_fields(value);
  std::string out = fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", static_cast<int>(f.ymd.year()),
                                static_cast<unsigned>(f.ymd.month()), static_cast<unsigned>(f.ymd.day()),
                                f.time.hours().count(), f.time.minutes().count(), f.time.seconds().count());
  auto fraction = f.time.subseconds().count();
  if (fraction) out += fmt::format(".{:06d}", fraction);
  return out + offset_text(value.offset, true);
}

std::string format_date_time(const ZonedDateTime& value, const std::string& pattern) {
  if (pattern.empty()) return default_date_time_text(value);
  LocalFields f = local_fields(value);
  std::tm tm = to_tm(f);
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%' || i + 1 == pattern.size()) {
      out += pattern[i];
      continue;
    }
    char d = pattern[++i];
    if (d == 'f') {
      out += fmt::format("{:06d}", f.time.subseconds().count());
    } else if (d == 'z') {
      out += offset_text(value.offset, false);
    } else if (d == 'Z') {
      out += value.abbreviation;
    } else if (d == '%') {
      out += '%';
    } else {
      // Flags and modifiers (%-d, %Ey, %0e...) go with their conversion.
      std::string directive = "%";
      while (i < pattern.size() && std::string_view("-_0^#EO").find(pattern[i]) != std::string_view::npos &&
             i + 1 < pattern.size())
        directive += pattern[i++];
      directive += pattern[i];
      out += c_strftime(directive, tm);
    }
  }
  return out;
}

TemplateVariables template_variables_at(Microseconds instant) {
  TemplateVariables vars;
  vars[EXTRACT_DATE_TIME_UTC] = ZonedDateTime{instant, seconds(0), "UTC"};
  vars[EXTRACT_DATE_TIME_FRENCH] = in_zone(instant, date::locate_zone("Europe/Paris"));
  return vars;
}

TemplateVariables prepare_template_variables() {
  std::error_code ec;
  auto modified = std::filesystem::last_write_time(INCLUSIONS_FILE_NAME, ec);
  Microseconds instant;
  if (!ec) {
    instant = round<microseconds>(file_clock::to_sys(modified));
  } else {
    instant = floor<microseconds>(system_clock::now());
  }
  return template_variables_at(instant);
}

std::string evaluate_template_text(const std::string& text, const TemplateVariables& variables) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '}') {
      if (i + 1 < text.size() && text[i + 1] == '}') {
        out += '}';
        ++i;
        continue;
      }
      throw TemplateFormatError("Single '}' encountered in format string");
    }
    if (c != '{') {
      out += c;
      continue;
    }
    if (i + 1 == text.size()) throw TemplateFormatError("Single '{' encountered in format string");
    if (text[i + 1] == '{') {
      out += '{';
      ++i;
      continue;
    }
    // The field runs to its matching closing brace (braces nest inside it).
    std::size_t depth = 1, j = i + 1;
    for (; j < text.size(); ++j) {
      if (text[j] == '{') ++depth;
      if (text[j] == '}' && --depth == 0) break;
    }
    if (j == text.size()) throw TemplateFormatError("expected '}' before end of string");
    out += replacement(text.substr(i + 1, j - i - 1), variables);
    i = j;
  }
  return out;
}

}  // namespace ov::excel_export
