#include "platform/json/json_parse.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "platform/json/json_file.h"

namespace ov {
namespace {

constexpr std::size_t kBlockSize = 1 << 20;

}  // namespace

JsonInput::JsonInput(std::string_view text)
    : block_start_(text.data()), next_(text.data()), end_(text.data() + text.size()) {}

JsonInput::JsonInput(const std::filesystem::path& path) : path_(path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw IoError(io_error_text(errno, path));
  buffer_.resize(kBlockSize);
}

JsonInput::~JsonInput() {
  if (fd_ >= 0) ::close(fd_);
}

bool JsonInput::refill() {
  if (fd_ < 0) return false;
  consumed_ += static_cast<std::size_t>(end_ - block_start_);
  for (;;) {
    ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw IoError(io_error_text(errno, path_));
    block_start_ = next_ = buffer_.data();
    end_ = buffer_.data() + n;
    return n > 0;
  }
}

void JsonInput::refuse_byte_order_mark() {
  static constexpr std::string_view kMark = "\xEF\xBB\xBF";
  if (fd_ >= 0 && !next_) {
    // Nothing read yet: gather the first bytes, however the reads fall.
    std::size_t have = 0;
    while (have < kMark.size()) {
      ssize_t n = ::read(fd_, buffer_.data() + have, buffer_.size() - have);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw IoError(io_error_text(errno, path_));
      if (n == 0) break;
      have += static_cast<std::size_t>(n);
    }
    block_start_ = next_ = buffer_.data();
    end_ = buffer_.data() + have;
  }
  if (std::string_view(next_, end_ - next_).substr(0, kMark.size()) == kMark) throw ByteOrderMarkError();
}

Json::parse_error too_deep_error(std::size_t offset) {
  return Json::parse_error::create(
      101, offset, "syntax error while parsing value - nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels",
      nullptr);
}

Json parse_json(JsonInput& input) {
  Json value;
  // nlohmann's own builder, so that values come out exactly as Json::parse
  // gives them (a repeated key keeps its first place and its last value).
  nlohmann::detail::json_sax_dom_parser<Json> builder(value, true);
  parse_json_events(input, builder);
  return value;
}

Json parse_json(std::string_view text) {
  JsonInput input(text);
  return parse_json(input);
}

Json parse_json_or_discarded(std::string_view text) {
  try {
    return parse_json(text);
  } catch (const Json::parse_error&) {
    return Json(Json::value_t::discarded);
  }
}

}  // namespace ov
