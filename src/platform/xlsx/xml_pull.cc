/*
 * Walks XML text once and hands out element starts, ends and text runs as views into a window of
 * the document. next() refills the window until markup_complete() sees a whole tag, comment or
 * CDATA section, then parses it by moving pos_. read_tag() collects the attributes and enters the
 * name in open_, which end tags are checked against. Entity decoding waits until attribute() or
 * append_text() asks for it. Because refill() moves the window, views are taken after it and last
 * until the next call of next().
 */
#include "platform/xlsx/xml_pull.h"

#include <fmt/format.h>

#include "platform/text/ascii.h"
#include "platform/text/utf8.h"

namespace ov::xlsx {
namespace {

bool is_name_char(char c) {
  return !(is_blank_or_line_end(c) || c == '>' || c == '/' || c == '=' || c == '<' || c == '"' || c == '\'');
}

std::string_view local_part(std::string_view name) {
  std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool append_code_point(unsigned long code, std::string& out) {
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
  append_utf8(out, static_cast<std::uint32_t>(code));
  return true;
}

}  // namespace

// at_end_ keeps its default of true here, so refill() returns at once and the window is the
// caller's text itself. That text, and the string behind file_, must outlive the parser.
XmlPullParser::XmlPullParser(std::string_view xml, std::string_view part, const std::string& file)
    : xml_(xml), part_(part), file_(file) {
  attributes_.reserve(8);
  open_.reserve(16);
  if (xml_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;  // byte order mark
}

XmlPullParser::XmlPullParser(Source source, std::string_view part, const std::string& file)
    : source_(std::move(source)), at_end_(false), part_(part), file_(file) {
  attributes_.reserve(8);
  open_.reserve(16);
  // A source may return a single byte at a time, so the loop gathers three before looking for the
  // mark.
  while (xml_.size() < 3 && refill()) {
  }
  if (xml_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
}

// Drops what has been read and appends the next piece of the document.
bool XmlPullParser::refill() {
  if (at_end_) return false;
  constexpr std::size_t kPiece = 256 * 1024;
  // Dropping pos_ bytes and adding them to base_ keeps base_ + pos_ the same document offset: pos_
  // 10 with base_ 0 becomes pos_ 0 with base_ 10. Views made earlier are void after this, even
  // when the source then gives nothing.
  buffer_.erase(0, pos_);
  base_ += pos_;
  pos_ = 0;
  std::size_t kept = buffer_.size();
  buffer_.resize(kept + kPiece);
  std::size_t got = source_(buffer_.data() + kept, kPiece);
  buffer_.resize(kept + got);
  if (got == 0) at_end_ = true;
  xml_ = buffer_;
  return got != 0;
}

// Whether the markup at pos_ lies whole in the window.
bool XmlPullParser::markup_complete() const {
  std::string_view rest = xml_.substr(pos_);
  // Nine bytes are needed to tell "<![CDATA[" from other markup. A short tag at the very end, such
  // as "</a>", stays incomplete here until at_end_ stops the caller's loop.
  if (rest.size() < 9) return false;
  if (rest.substr(0, 4) == "<!--") return rest.find("-->", 4) != std::string_view::npos;
  if (rest.substr(0, 9) == "<![CDATA[") return rest.find("]]>", 9) != std::string_view::npos;
  if (rest.substr(0, 2) == "<?") return rest.find("?>", 2) != std::string_view::npos;
  // A '>' inside quotes does not end a tag: in <c a="1 > 2"> the scan passes the first one and
  // stops at the second.
  char quote = 0;
  for (std::size_t i = 1; i < rest.size(); ++i) {
    char c = rest[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return true;
    }
  }
  return false;
}

void XmlPullParser::fail(std::string_view why) const {
  if (why == "DOCTYPE") {
    throw XlsxError(fmt::format("Cannot read '{}': the part '{}' holds a DOCTYPE declaration, which is refused",
                                file_, part_));
  }
  throw XlsxError(fmt::format("Cannot read '{}': the part '{}' is not well-formed XML ({} at byte {})", file_, part_,
                              why, base_ + error_at_));
}

void XmlPullParser::skip_past(std::string_view terminator, std::string_view what) {
  std::size_t end = xml_.find(terminator, pos_);
  if (end == std::string_view::npos) {
    // The offset is that of the text after the opener, which next() has already stepped over:
    // "<a><!-- x </a>" reports 7, not 3.
    error_at_ = pos_;
    fail(fmt::format("unterminated {}", what));
  }
  pos_ = end + terminator.size();
}

XmlPullParser::Event XmlPullParser::next() {
  if (pending_end_) {
    pending_end_ = false;
    if (depth_ == 0) fail("unbalanced element");
    --depth_;
    return Event::End;
  }
  for (;;) {
    if (pos_ >= xml_.size() && !refill()) {
      error_at_ = pos_;
      if (depth_ != 0) fail("unexpected end of document");
      if (!seen_root_) fail("no root element");
      return Event::Done;
    }
    if (xml_[pos_] != '<') {
      // Text must be whole before it is handed out, so the window grows until a '<' turns up.
      // refill() resets pos_, hence the search starts from pos_ again.
      std::size_t end = xml_.find('<', pos_);
      while (end == std::string_view::npos && refill()) end = xml_.find('<', pos_);
      if (end == std::string_view::npos) end = xml_.size();
      text_ = xml_.substr(pos_, end - pos_);
      text_is_cdata_ = false;
      pos_ = end;
      if (depth_ == 0) {
        for (char c : text_) {
          if (!is_blank_or_line_end(c)) {
            error_at_ = end - text_.size();
            fail("text outside the root element");
          }
        }
        continue;
      }
      return Event::Text;
    }
    while (!at_end_ && !markup_complete() && refill()) {
    }
    // Taken after the loop above, because a refill shifts pos_. read_tag() leaves it alone, so an
    // error inside a start tag names the byte of its '<'.
    error_at_ = pos_;
    std::string_view rest = xml_.substr(pos_);
    if (rest.substr(0, 4) == "<!--") {
      pos_ += 4;
      skip_past("-->", "comment");
      continue;
    }
    if (rest.substr(0, 9) == "<![CDATA[") {
      if (depth_ == 0) fail("CDATA outside the root element");
      pos_ += 9;
      std::size_t start = pos_;
      skip_past("]]>", "CDATA section");
      // For "<![CDATA[ab]]>" at 0, start is 9 and pos_ ends at 14, so the length is 14 - 3 - 9 =
      // 2.
      text_ = xml_.substr(start, pos_ - 3 - start);
      text_is_cdata_ = true;
      return Event::Text;
    }
    if (rest.substr(0, 9) == "<!DOCTYPE") fail("DOCTYPE");
    if (rest.substr(0, 2) == "<!") fail("unexpected declaration");
    if (rest.substr(0, 2) == "<?") {
      pos_ += 2;
      skip_past("?>", "processing instruction");
      continue;
    }
    if (rest.substr(0, 2) == "</") {
      pos_ += 2;
      std::size_t start = pos_;
      while (pos_ < xml_.size() && is_name_char(xml_[pos_])) ++pos_;
      std::string_view full = xml_.substr(start, pos_ - start);
      while (pos_ < xml_.size() && is_blank_or_line_end(xml_[pos_])) ++pos_;
      if (pos_ >= xml_.size() || xml_[pos_] != '>') fail("malformed end tag");
      ++pos_;
      // Names are compared with their prefix, so <x:a> closed by </a> is refused although both
      // have the local name a.
      if (depth_ == 0 || open_[depth_ - 1] != full) fail("start-end tags mismatch");
      --depth_;
      name_ = local_part(full);
      return Event::End;
    }
    read_tag();
    return Event::Start;
  }
}

void XmlPullParser::read_tag() {
  ++pos_;  // '<'
  std::size_t start = pos_;
  while (pos_ < xml_.size() && is_name_char(xml_[pos_])) ++pos_;
  std::string_view full = xml_.substr(start, pos_ - start);
  if (full.empty()) fail("malformed start tag");
  if (depth_ == 0 && seen_root_) fail("a second root element");
  // depth_ counts the elements already open, so 256 levels pass and the 257th is refused.
  if (depth_ >= 256) fail("elements nested too deep");
  seen_root_ = true;
  attributes_.clear();
  for (;;) {
    while (pos_ < xml_.size() && is_blank_or_line_end(xml_[pos_])) ++pos_;
    if (pos_ >= xml_.size()) fail("unterminated start tag");
    char c = xml_[pos_];
    if (c == '>') {
      ++pos_;
      break;
    }
    if (c == '/') {
      if (pos_ + 1 >= xml_.size() || xml_[pos_ + 1] != '>') fail("malformed start tag");
      pos_ += 2;
      pending_end_ = true;
      break;
    }
    std::size_t name_start = pos_;
    while (pos_ < xml_.size() && is_name_char(xml_[pos_])) ++pos_;
    std::string_view attribute_name = xml_.substr(name_start, pos_ - name_start);
    while (pos_ < xml_.size() && is_blank_or_line_end(xml_[pos_])) ++pos_;
    if (attribute_name.empty() || pos_ >= xml_.size() || xml_[pos_] != '=') fail("malformed attribute");
    ++pos_;
    while (pos_ < xml_.size() && is_blank_or_line_end(xml_[pos_])) ++pos_;
    if (pos_ >= xml_.size() || (xml_[pos_] != '"' && xml_[pos_] != '\'')) fail("unquoted attribute value");
    char quote = xml_[pos_++];
    std::size_t value_end = xml_.find(quote, pos_);
    if (value_end == std::string_view::npos) fail("unterminated attribute value");
    std::string_view raw = xml_.substr(pos_, value_end - pos_);
    if (raw.find('<') != std::string_view::npos) fail("'<' in an attribute value");
    attributes_.push_back({local_part(attribute_name), raw});
    pos_ = value_end + 1;
  }
  // Ending an element lowers depth_ and leaves its string in open_, so a later element at that
  // level reuses the storage. The innermost open element is open_[depth_ - 1], not open_.back().
  if (depth_ < open_.size()) {
    open_[depth_].assign(full);
  } else {
    open_.emplace_back(full);
  }
  ++depth_;
  name_ = local_part(full);
}

std::optional<std::string_view> XmlPullParser::raw_attribute(std::string_view local) const {
  // Prefixes are gone by now, so when two attributes share a local name the first one written
  // wins.
  for (const Attribute& attribute : attributes_) {
    if (attribute.name == local) return attribute.raw;
  }
  return std::nullopt;
}

std::optional<std::string> XmlPullParser::attribute(std::string_view local) const {
  auto raw = raw_attribute(local);
  if (!raw) return std::nullopt;
  std::string out;
  decode_into(*raw, out, false);
  return out;
}

// Appends rather than assigns because the text of one element can arrive in several events, split
// by a comment, a CDATA section or a child.
void XmlPullParser::append_text(std::string& out) const {
  if (text_is_cdata_) {
    out += text_;
    return;
  }
  decode_into(text_, out, true);
}

void XmlPullParser::decode_into(std::string_view raw, std::string& out, bool normalise_lines) const {
  std::size_t i = 0;
  while (i < raw.size()) {
    std::size_t special = raw.find_first_of(normalise_lines ? "&\r" : "&", i);
    if (special == std::string_view::npos) {
      out.append(raw.substr(i));
      return;
    }
    out.append(raw.substr(i, special - i));
    i = special;
    if (raw[i] == '\r') {  // line ends read as "\n", as XML requires
      out += '\n';
      i += (i + 1 < raw.size() && raw[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    std::size_t semicolon = raw.find(';', i);
    // The bound stops a stray '&' from pairing with a distant ';'. The reference "&#x10FFFF;" has
    // its ';' 9 bytes on and fits.
    if (semicolon == std::string_view::npos || semicolon - i > 12) fail("malformed entity reference");
    std::string_view entity = raw.substr(i + 1, semicolon - i - 1);
    if (entity == "lt") {
      out += '<';
    } else if (entity == "gt") {
      out += '>';
    } else if (entity == "amp") {
      out += '&';
    } else if (entity == "quot") {
      out += '"';
    } else if (entity == "apos") {
      out += '\'';
    } else if (entity.size() >= 2 && entity[0] == '#') {
      bool hex = entity[1] == 'x' || entity[1] == 'X';
      std::string_view digits = entity.substr(hex ? 2 : 1);
      unsigned long code = 0;
      bool ok = !digits.empty();
      for (char c : digits) {
        int value = hex ? hex_digit_value(c) : is_ascii_digit(c) ? c - '0' : -1;
        if (value < 0) ok = false;
        code = code * (hex ? 16 : 10) + static_cast<unsigned long>(value < 0 ? 0 : value);
        // ok stays false once cleared, so further digits that might wrap code cannot make it
        // valid. For "&#x42;" code goes 4, then 4 * 16 + 2 = 66, which is 'B'.
        if (code > 0x10FFFF) ok = false;
      }
      if (!ok || !append_code_point(code, out)) fail("bad character reference");
    } else {
      fail("unknown entity");
    }
    i = semicolon + 1;
  }
}

}  // namespace ov::xlsx
