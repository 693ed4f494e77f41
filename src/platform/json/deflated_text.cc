#include "platform/json/deflated_text.h"

#include <zlib.h>

#include <limits>
#include <stdexcept>

namespace ov {

std::string deflate_text(std::string_view text) {
  if (text.size() > std::numeric_limits<uLong>::max() / 2) throw std::length_error("Text too large to deflate");
  uLongf bound = compressBound(static_cast<uLong>(text.size()));
  std::string deflated(bound, '\0');
  // Level 1: such text is written once and read once or twice; its
  // repetitive markup shrinks well even at the fastest level.
  int status = compress2(reinterpret_cast<Bytef*>(deflated.data()), &bound,
                         reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()), 1);
  if (status != Z_OK) throw std::runtime_error("Could not deflate a text");
  deflated.resize(bound);
  deflated.shrink_to_fit();
  return deflated;
}

std::string inflate_text(std::string_view deflated, std::size_t size) {
  std::string text(size, '\0');
  uLongf got = static_cast<uLongf>(size);
  int status = uncompress(reinterpret_cast<Bytef*>(text.data()), &got,
                          reinterpret_cast<const Bytef*>(deflated.data()), static_cast<uLong>(deflated.size()));
  if (status != Z_OK || got != size) throw std::runtime_error("Could not inflate a text");
  return text;
}

}  // namespace ov
