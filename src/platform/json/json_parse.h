// Reading JSON text: the one place that bounds how deeply values may nest,
// for every reader of the program (data files, settings, service answers,
// configuration cells).
//
// Everything that walks a value afterwards (equality, text forms, the writer,
// the compact store) recurses once per level; the bound keeps those walks far
// from the end of any thread's stack, whatever a file or a service sends.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/json/value.h"

namespace ov {

// Deeper than any value of this program's data; far below what exhausts a
// stack.
inline constexpr std::size_t kMaxJsonDepth = 512;

// A file that starts with a UTF-8 byte-order mark: JSON text carries none,
// and the data files are written without one.
struct ByteOrderMarkError : Error {
  ByteOrderMarkError()
      : Error(ErrorKind::Io, "Unexpected UTF-8 BOM (decode using utf-8-sig): line 1 column 1 (char 0)") {}
};

// The bytes a parse reads: a text in memory or a file read in blocks (never
// held whole), counting what has been read so far.
class JsonInput {
 public:
  explicit JsonInput(std::string_view text);
  // Throws IoError when the file cannot be opened.
  explicit JsonInput(const std::filesystem::path& path);
  ~JsonInput();
  JsonInput(const JsonInput&) = delete;
  JsonInput& operator=(const JsonInput&) = delete;

  // Throws ByteOrderMarkError when the input starts with one (nothing read).
  void refuse_byte_order_mark();

  bool at_end() { return next_ == end_ && !refill(); }
  // The bytes read from the source and not yet handed on (empty at the end),
  // to be taken in runs with consume().
  std::string_view buffered() {
    if (at_end()) return {};
    return {next_, static_cast<std::size_t>(end_ - next_)};
  }
  void consume(std::size_t bytes) { next_ += bytes; }
  char peek() const { return *next_; }
  void advance() { ++next_; }
  // Bytes handed to the parser so far.
  std::size_t offset() const { return consumed_ + static_cast<std::size_t>(next_ - block_start_); }

 private:
  bool refill();

  std::filesystem::path path_;
  int fd_ = -1;
  std::vector<char> buffer_;
  const char* block_start_ = nullptr;
  const char* next_ = nullptr;
  const char* end_ = nullptr;
  std::size_t consumed_ = 0;
};

// The iterator through which nlohmann's parser reads a JsonInput.
class JsonInputIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;

  JsonInputIterator() = default;  // the end
  explicit JsonInputIterator(JsonInput& input) : input_(&input) {}
  char operator*() const { return input_->peek(); }
  JsonInputIterator& operator++() {
    input_->advance();
    return *this;
  }
  bool operator==(const JsonInputIterator& other) const { return ended() == other.ended(); }
  bool operator!=(const JsonInputIterator& other) const { return !(*this == other); }

 private:
  bool ended() const { return !input_ || input_->at_end(); }
  JsonInput* input_ = nullptr;
};

// The parse error for a value nested deeper than kMaxJsonDepth, at `offset`.
Json::parse_error too_deep_error(std::size_t offset);

namespace json_detail {

// Passes SAX events on to `inner`, counting the nesting on the way.
template <typename Handler>
struct DepthBound {
  Handler& inner;
  JsonInput& input;
  std::size_t depth = 0;

  void open() {
    if (++depth > kMaxJsonDepth) throw too_deep_error(input.offset());
  }
  bool null() { return inner.null(); }
  bool boolean(bool v) { return inner.boolean(v); }
  bool number_integer(Json::number_integer_t v) { return inner.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return inner.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const std::string& s) { return inner.number_float(v, s); }
  bool string(std::string& v) { return inner.string(v); }
  bool binary(Json::binary_t& v) { return inner.binary(v); }
  bool start_object(std::size_t n) { return open(), inner.start_object(n); }
  bool key(std::string& k) { return inner.key(k); }
  bool end_object() { return --depth, inner.end_object(); }
  bool start_array(std::size_t n) { return open(), inner.start_array(n); }
  bool end_array() { return --depth, inner.end_array(); }
  template <typename Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& e) {
    return inner.parse_error(position, token, e);
  }
};

}  // namespace json_detail

// Feeds the SAX events of `input` to `handler` (nlohmann's SAX interface),
// refusing nesting beyond kMaxJsonDepth with too_deep_error. Syntax errors
// reach the handler's parse_error as with Json::sax_parse; IoError when the
// file cannot be read.
template <typename Handler>
void parse_json_events(JsonInput& input, Handler& handler) {
  json_detail::DepthBound<Handler> bounded{handler, input};
  Json::sax_parse(JsonInputIterator(input), JsonInputIterator(), &bounded);
}

// Parses a whole value, members in their order, as Json::parse does but
// within the depth bound. Throws Json::parse_error.
Json parse_json(JsonInput& input);
Json parse_json(std::string_view text);

// Like parse_json, but a text that is not JSON (or nests too deeply) gives a
// discarded value instead of an exception, as Json::parse(text, nullptr,
// false) does.
Json parse_json_or_discarded(std::string_view text);

}  // namespace ov
