// A small pull parser for the one XML part that can be large: a worksheet.
// Building a DOM of a 50,000-row sheet costs hundreds of megabytes; this
// walks the text once, handing out element starts, ends and text runs, with
// no allocation per element.
//
// It checks what reading needs: tags nest and close in order, attribute
// values are quoted, entities are known, and there is no DOCTYPE (refused, as
// by XmlPart). Failures are XlsxError naming the part and the file.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xlsx/xlsx_error.h"

namespace ov::xlsx {

class XmlPullParser {
 public:
  enum class Event { Start, End, Text, Done };

  // Reads more of the document into `buffer`, returning how much (0: end).
  using Source = std::function<std::size_t(char* buffer, std::size_t size)>;

  // Over a whole document in memory.
  XmlPullParser(std::string_view xml, std::string_view part, const std::string& file);
  // Over a document read piece by piece; only a window of it is held.
  XmlPullParser(Source source, std::string_view part, const std::string& file);

  // The next event. A self-closing element gives Start then End.
  Event next();
  // Views handed out below stay valid until the next call to next().
  // The local name (prefix removed) of the element of the last Start or End.
  std::string_view name() const { return name_; }
  // An attribute of the last Start by local name, undecoded (entity
  // references left as written); nothing when absent.
  std::optional<std::string_view> raw_attribute(std::string_view local) const;
  // The same, decoded.
  std::optional<std::string> attribute(std::string_view local) const;
  // Appends the decoded text of the last Text event.
  void append_text(std::string& out) const;

 private:
  struct Attribute {
    std::string_view name;
    std::string_view raw;
  };
  [[noreturn]] void fail(std::string_view why) const;
  void read_tag();
  void skip_past(std::string_view terminator, std::string_view what);
  void decode_into(std::string_view raw, std::string& out, bool normalise_lines) const;
  bool refill();
  bool markup_complete() const;

  Source source_;
  std::string buffer_;
  bool at_end_ = true;     // nothing more to read into the window
  std::size_t base_ = 0;  // document offset of the window's first byte
  std::string_view xml_;
  std::string_view part_;
  const std::string& file_;
  std::size_t pos_ = 0;
  std::size_t error_at_ = 0;
  std::string_view name_;
  std::string_view text_;
  bool text_is_cdata_ = false;
  bool pending_end_ = false;  // a self-closing element owes its End
  bool seen_root_ = false;
  std::vector<Attribute> attributes_;
  std::vector<std::string> open_;  // full names of the open elements (slots reused)
  std::size_t depth_ = 0;
};

}  // namespace ov::xlsx
