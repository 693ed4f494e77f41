// Text kept deflated in memory (zlib, fastest level): for large data held
// only to be read back once or twice, such as a worksheet's rows or the
// records of a previous run.
#pragma once

#include <string>
#include <string_view>

namespace ov {

std::string deflate_text(std::string_view text);
// `size` is the length of the original text. Throws std::runtime_error when
// the bytes do not inflate to exactly that.
std::string inflate_text(std::string_view deflated, std::size_t size);

}  // namespace ov
