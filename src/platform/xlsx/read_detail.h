// What the workbook index and the streaming sheet reader share: the caps
// on what a workbook may hold, the text of string items, the small parsers
// of cell attributes, and what reading a sheet needs of its workbook.
// Internal to the .xlsx reader.
#pragma once

#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <pugixml.hpp>

#include "platform/xlsx/cell_ref.h"
#include "platform/xlsx/number_format.h"
#include "platform/text/ascii.h"
#include "platform/text/trim.h"
#include "platform/text/utf8.h"
#include "platform/xlsx/reader.h"
#include "platform/xlsx/xml_part.h"
#include "platform/xlsx/xml_pull.h"

namespace ov::xlsx {
namespace read_detail {

// Caps on what a sheet or a workbook actually holds (a sheet costs memory
// by its cells, never by its used area's rectangle): cells present in one
// sheet, bytes of text they hold, and shared strings of the workbook.
inline constexpr std::size_t kMaxSheetCells = 10'000'000;
inline constexpr std::size_t kMaxSheetTextBytes = 256u << 20;
inline constexpr std::size_t kMaxSharedStrings = 10'000'000;

inline bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// ---- Text of string items -------------------------------------------------

// Characters that XML cannot carry are written "_xHHHH_" ("_x000D_" for a
// carriage return, "_x005F_" for a literal underscore).
inline void decode_escapes(std::string& text) {
  if (text.find("_x") == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' && text[i + 6] == '_' &&
        is_hex_digit(text[i + 2]) && is_hex_digit(text[i + 3]) && is_hex_digit(text[i + 4]) &&
        is_hex_digit(text[i + 5])) {
      unsigned code = 0;
      for (std::size_t k = 2; k < 6; ++k) code = code * 16 + static_cast<unsigned>(hex_digit_value(text[i + k]));
      append_utf8(out, code);
      i += 6;
    } else {
      out += text[i];
    }
  }
  text = std::move(out);
}

// The text of a string item (<si> or <is>): its <t>, or its rich-text runs
// joined; phonetic guides (<rPh>) left out.
inline std::string string_item_text(const pugi::xml_node& item) {
  std::string text;
  for (pugi::xml_node child = item.first_child(); child; child = child.next_sibling()) {
    std::string_view name = local_name(child.name());
    if (name == "t") {
      text += child.child_value();
    } else if (name == "r") {
      text += child_named(child, "t").child_value();
    }
  }
  decode_escapes(text);
  return text;
}

// ---- Small parsers --------------------------------------------------------

template <typename Int>
inline bool parse_integer(std::string_view text, Int& value) {
  text = trim_blanks_and_line_ends(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

inline bool parse_double(std::string_view text, double& value) {
  text = trim_blanks_and_line_ends(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

inline bool attribute_true(const pugi::xml_attribute& attribute) {
  std::string_view value = attribute.value();
  return value == "1" || value == "true" || value == "on";
}

}  // namespace read_detail

// What reading a sheet needs of its workbook.
struct BookContext {
  const std::string& path;
  bool date1904;
  const std::vector<std::string>& shared_strings;
  const std::vector<FormatKind>& format_kinds;  // by cell format (xf) index
};

// The cells of one sheet, read in one pass over its XML (sheet_reader.cc).
SheetData read_sheet_cells(const BookContext& book, const std::string& sheet, ReadMode mode, XmlPullParser& xml);

}  // namespace ov::xlsx
