// A quick reader of well-formed JSON: the same SAX events as nlohmann's
// parser gives for the same text, at several times its speed (texts are
// taken in runs, numbers converted once). Kept by hand because the libraries
// at hand do not match it on the data files: on 50,000 records of 100
// fields (187 MB), walking every value took 0.3 s of CPU here against 1.3 s
// for nlohmann's SAX parser and 0.8 s for simdjson's on-demand API, which
// also needs the whole file in memory. Anything it does not plainly
// accept (a syntax error, nesting beyond kMaxJsonDepth, a number out of
// range, invalid UTF-8) makes it give up; the caller then reads the input
// again with parse_json_events, which accepts the rare valid forms left to
// it and reports every fault in the library's exact words.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/json/json_parse.h"
#include "platform/text/ascii.h"
#include "platform/text/utf8.h"

namespace ov {

namespace quick_json {

// Bytes that stand for themselves inside a text: printable ASCII but the
// quote and the backslash.
inline bool is_plain_text_byte(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

class Reader {
 public:
  explicit Reader(JsonInput& input) : in_(input) {}

  // Skips blanks; the next byte, or no byte at the end.
  int peek_after_space() {
    for (;;) {
      std::string_view run = in_.buffered();
      if (run.empty()) return -1;
      std::size_t i = 0;
      while (i < run.size() && is_blank_or_line_end(run[i])) ++i;
      in_.consume(i);
      if (i < run.size()) return static_cast<unsigned char>(run[i]);
    }
  }
  int next() {
    if (in_.at_end()) return -1;
    const auto c = static_cast<unsigned char>(in_.peek());
    in_.advance();
    return c;
  }

  // After the opening quote: the text up to the closing quote, unescaped.
  bool text(std::string& out) {
    out.clear();
    for (;;) {
      std::string_view run = in_.buffered();
      if (run.empty()) return false;
      std::size_t i = 0;
      while (i < run.size() && is_plain_text_byte(static_cast<unsigned char>(run[i]))) ++i;
      out.append(run.data(), i);
      in_.consume(i);
      if (i == run.size()) continue;
      const int c = next();
      if (c == '"') return true;
      if (c == '\\') {
        if (!escape(out)) return false;
      } else if (c < 0x80 || !multibyte(c, out)) {
        return false;  // a control character or invalid UTF-8
      }
    }
  }

  // The rest of a literal whose first byte was read.
  bool literal(const char* rest) {
    for (; *rest; ++rest)
      if (next() != *rest) return false;
    return true;
  }

  // A number whose first byte is `first` (read): its exact text, then
  // whether it is whole.
  bool number(int first, std::string& out, bool& whole) {
    out.assign(1, static_cast<char>(first));
    whole = true;
    for (;;) {
      std::string_view run = in_.buffered();
      std::size_t i = 0;
      while (i < run.size() && (is_ascii_digit(run[i]) || run[i] == '.' || run[i] == 'e' || run[i] == 'E' ||
                                run[i] == '+' || run[i] == '-'))
        ++i;
      out.append(run.data(), i);
      in_.consume(i);
      if (i < run.size() || run.empty()) break;
    }
    // The grammar: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
    std::size_t p = out[0] == '-' ? 1 : 0;
    auto digits = [&] {
      std::size_t from = p;
      while (p < out.size() && is_ascii_digit(out[p])) ++p;
      return p > from;
    };
    if (p >= out.size() || !is_ascii_digit(out[p])) return false;
    if (out[p] == '0') ++p;
    else digits();
    if (p < out.size() && out[p] == '.') {
      whole = false;
      ++p;
      if (!digits()) return false;
    }
    if (p < out.size() && (out[p] == 'e' || out[p] == 'E')) {
      whole = false;
      ++p;
      if (p < out.size() && (out[p] == '+' || out[p] == '-')) ++p;
      if (!digits()) return false;
    }
    return p == out.size();
  }

 private:
  int hex4() {
    int value = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hex_digit_value(static_cast<char>(next()));  // the end's -1 is no digit either
      if (digit < 0) return -1;
      value = value * 16 + digit;
    }
    return value;
  }

  bool escape(std::string& out) {
    switch (next()) {
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': break;
      default: return false;
    }
    int code = hex4();
    if (code < 0 || (code >= 0xDC00 && code <= 0xDFFF)) return false;
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (next() != '\\' || next() != 'u') return false;
      const int low = hex4();
      if (low < 0xDC00 || low > 0xDFFF) return false;
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(out, static_cast<std::uint32_t>(code));
    return true;
  }

  // A character of two to four bytes whose lead byte was read, checked
  // against the well-formed UTF-8 sequences.
  bool multibyte(int lead, std::string& out) {
    int length = 0, low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead == 0xE0) length = 3, low = 0xA0;
    else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) length = 3;
    else if (lead == 0xED) length = 3, high = 0x9F;
    else if (lead == 0xF0) length = 4, low = 0x90;
    else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
    else if (lead == 0xF4) length = 4, high = 0x8F;
    else return false;
    out += static_cast<char>(lead);
    for (int i = 1; i < length; ++i) {
      const int c = next();
      if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF)) return false;
      out += static_cast<char>(c);
    }
    return true;
  }

  JsonInput& in_;
};

// Whole numbers as the library reads them: not negative → unsigned,
// negative → signed, too large for either → a fractional number.
template <typename Handler>
bool number_event(Handler& handler, std::string& text, bool whole) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (whole) {
    if (text[0] != '-') {
      std::uint64_t value = 0;
      auto [end, error] = std::from_chars(first, last, value);
      if (error == std::errc() && end == last) return handler.number_unsigned(value), true;
    } else {
      std::int64_t value = 0;
      auto [end, error] = std::from_chars(first, last, value);
      if (error == std::errc() && end == last) return handler.number_integer(value), true;
    }
  }
  double value = 0;
  auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end != last || !std::isfinite(value)) return false;  // left to the library's reading
  handler.number_float(value, text);
  return true;
}

}  // namespace quick_json

// Feeds the events of `input` to `handler` as parse_json_events does; false
// as soon as the input is not plainly well-formed JSON within the depth
// bound (the events already given are then to be thrown away). IoError when
// the file cannot be read.
template <typename Handler>
bool quick_json_events(JsonInput& input, Handler& handler) {
  quick_json::Reader reader(input);
  std::vector<char> open;  // '{' or '[' for each container being read
  std::string text;
  bool whole = false;
  // Reads a value; false on anything irregular.
  auto value = [&](int c) -> bool {
    switch (c) {
      case '{':
      case '[':
        if (open.size() >= kMaxJsonDepth) return false;
        open.push_back(static_cast<char>(c));
        if (c == '{') handler.start_object(static_cast<std::size_t>(-1));
        else handler.start_array(static_cast<std::size_t>(-1));
        return true;
      case '"':
        if (!reader.text(text)) return false;
        handler.string(text);
        return true;
      case 't': return reader.literal("rue") && (handler.boolean(true), true);
      case 'f': return reader.literal("alse") && (handler.boolean(false), true);
      case 'n': return reader.literal("ull") && (handler.null(), true);
      default:
        if (c != '-' && !is_ascii_digit(static_cast<char>(c))) return false;
        return reader.number(c, text, whole) && quick_json::number_event(handler, text, whole);
    }
  };
  // A member's name and colon, after the opening quote.
  auto member_name = [&]() -> bool {
    if (!reader.text(text)) return false;
    handler.key(text);
    return reader.peek_after_space() == ':' && reader.next() == ':';
  };
  auto next_byte = [&](int& c) {
    c = reader.peek_after_space();
    if (c < 0) return false;
    reader.next();
    return true;
  };
  int c = 0;
  if (!next_byte(c) || !value(c)) return false;
  bool just_opened = !open.empty();
  for (;;) {
    if (open.empty()) return reader.peek_after_space() < 0;  // nothing but blanks after the value
    if (!next_byte(c)) return false;
    const char container = open.back();
    if (c == (container == '{' ? '}' : ']')) {
      open.pop_back();
      if (c == '}') handler.end_object();
      else handler.end_array();
      just_opened = false;
      continue;
    }
    if (!just_opened && (c != ',' || !next_byte(c))) return false;
    if (container == '{' && (c != '"' || !member_name() || !next_byte(c))) return false;
    if (!value(c)) return false;
    just_opened = c == '{' || c == '[';
  }
}

}  // namespace ov
