#include "platform/engine/cell_text.h"

#include <fmt/format.h>

#include <cmath>
#include <type_traits>

#include "platform/text/ascii.h"

namespace ov::engine {
namespace {

// "_xHHHH_" at position i.
bool looks_like_escape(std::string_view text, std::size_t i) {
  if (i + 7 > text.size() || text[i] != '_' || text[i + 1] != 'x' || text[i + 6] != '_') return false;
  return is_hex_digit(text[i + 2]) && is_hex_digit(text[i + 3]) && is_hex_digit(text[i + 4]) && is_hex_digit(text[i + 5]);
}

}  // namespace

std::string escape_cell_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 && c != '\t' && c != '\n') {
      out += fmt::format("_x{:04X}_", c);
    } else if (c == '_' && looks_like_escape(text, i)) {
      out += "_x005F_";
    } else if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
               (static_cast<unsigned char>(text[i + 2]) == 0xBE || static_cast<unsigned char>(text[i + 2]) == 0xBF)) {
      out += static_cast<unsigned char>(text[i + 2]) == 0xBE ? "_xFFFE_" : "_xFFFF_";
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

namespace {

void append_character_reference(std::string& out, unsigned char c) {
  out += "&#";
  out += static_cast<char>('0' + c / 10);
  out += static_cast<char>('0' + c % 10);
  out += ';';
}

}  // namespace

void append_xml_text(std::string& out, std::string_view text) {
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '&' && c != '<' && c != '>') continue;
    if (c == '\t' || c == '\n' || c == '\r') continue;
    out.append(text.substr(plain, i - plain));
    plain = i + 1;
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      append_character_reference(out, c);
    }
  }
  out.append(text.substr(plain));
}

void append_xml_attribute_value(std::string& out, std::string_view value) {
  std::size_t plain = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(value[i]);
    if (c >= 0x20 && c != '&' && c != '<' && c != '"') continue;
    out.append(value.substr(plain, i - plain));
    plain = i + 1;
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '"') {
      out += "&quot;";
    } else {
      append_character_reference(out, c);
    }
  }
  out.append(value.substr(plain));
}

std::string number_text(double value) { return fmt::format("{}", value); }

bool StoredValue::keeps_space() const {
  return is_inline_string() && !text.empty() && (is_ascii_space(text.front()) || is_ascii_space(text.back()));
}

std::optional<StoredValue> stored_value(const CellValue& value) {
  return std::visit(
      [](const auto& v) -> std::optional<StoredValue> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return std::nullopt;
        } else if constexpr (std::is_same_v<T, bool>) {
          return StoredValue{"b", v ? "1" : "0"};
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          return StoredValue{"", std::to_string(v)};
        } else if constexpr (std::is_same_v<T, double>) {
          if (std::isfinite(v)) return StoredValue{"", number_text(v)};
          return StoredValue{"e", "#NUM!"};
        } else {
          return StoredValue{"inlineStr", escape_cell_text(v)};
        }
      },
      value);
}

StoredValue stored_formula_result(const formula::Scalar& result) {
  if (const double* n = std::get_if<double>(&result)) {
    if (std::isfinite(*n)) return StoredValue{"", number_text(*n)};
    return StoredValue{"e", "#NUM!"};
  }
  if (const bool* b = std::get_if<bool>(&result)) return StoredValue{"b", *b ? "1" : "0"};
  if (const std::string* text = std::get_if<std::string>(&result)) return StoredValue{"str", escape_cell_text(*text)};
  if (const formula::Error* e = std::get_if<formula::Error>(&result)) return StoredValue{"e", std::string(formula::error_text(*e))};
  return StoredValue{"", "0"};
}

}  // namespace ov::engine
