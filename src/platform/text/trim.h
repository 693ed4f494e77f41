// White space removed from both ends of a text. Each reader of outside text
// has its own idea of what counts as white space, and a value must read the
// same as it always has, so there is one function per set rather than one
// set for all: the name says which characters go. The ASCII forms are
// inline: the workbook reader trims every number it reads.
#pragma once

#include <string>
#include <string_view>

namespace ov {

// The characters of `set`, whatever their order, removed from both ends.
inline std::string_view trim_any_of(std::string_view text, std::string_view set) {
  const std::size_t first = text.find_first_not_of(set);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(set) - first + 1);
}

// Spaces and tabs: the blanks a person types around a value (a prompt's
// answer, an item of a settings list, a header field's value, a number
// typed into a formula's text).
inline std::string_view trim_blanks(std::string_view text) { return trim_any_of(text, " \t"); }

// Spaces, tabs, carriage returns and line feeds: XML's white space, and an
// HTTP header line with its line end. A form feed or a vertical tab is no
// white space there.
inline std::string_view trim_blanks_and_line_ends(std::string_view text) { return trim_any_of(text, " \t\r\n"); }

// The six ASCII white-space characters of C's isspace: space, \t, \n, \v,
// \f, \r.
inline std::string_view trim_ascii_white_space(std::string_view text) { return trim_any_of(text, " \t\n\v\f\r"); }

// The six ASCII white-space characters and the no-break space (U+00A0),
// which cells pasted from other documents often carry; other Unicode
// spaces are kept.
inline std::string_view trim_ascii_white_space_and_nbsp(std::string_view text) {
  constexpr std::string_view no_break_space = "\xC2\xA0";
  for (std::string_view before; before != text;) {
    before = text;
    text = trim_ascii_white_space(text);
    while (text.starts_with(no_break_space)) text.remove_prefix(no_break_space.size());
    while (text.ends_with(no_break_space)) text.remove_suffix(no_break_space.size());
  }
  return text;
}

// Every Unicode white-space character (ICU's u_isUWhiteSpace: the ASCII
// ones, no-break and ideographic spaces, line and paragraph separators...).
// Bytes that are not UTF-8 come back as U+FFFD, as ICU reads them.
std::string trim_unicode_white_space(std::string_view text);

}  // namespace ov
