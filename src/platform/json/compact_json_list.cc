#include "platform/json/compact_json_list.h"

#include <cerrno>
#include <fstream>
#include <limits>
#include <stdexcept>

#include "platform/json/deflated_text.h"
#include "platform/json/json_file.h"

namespace ov {

CompactJsonList::CompactJsonList(const std::vector<Json>& values) {
  items_.reserve(values.size());
  for (const auto& value : values) push_back(value);
}

CompactJsonList CompactJsonList::from_array(const Json& array) {
  CompactJsonList list;
  if (array.is_array()) {
    for (const auto& element : array) list.push_back(element);
  }
  return list;
}

void CompactJsonList::push_back(const Json& value) {
  // Values parsed from a file are valid UTF-8, so the dump cannot fail;
  // the compact text parses back to the same value, members in order.
  const std::string text = value.dump();
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("Element too large to keep");
  items_.push_back(Item{deflate_text(text), static_cast<std::uint32_t>(text.size())});
}

Json CompactJsonList::at(std::size_t index) const {
  const Item& item = items_.at(index);
  return Json::parse(inflate_text(item.deflated, item.size));
}

JsonListFile read_json_list_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw IoError(io_error_text(errno ? errno : ENOENT, path));
  JsonListFile file;
  bool root_is_list = false;
  // Each element of a top-level list is moved to the compact list as soon as
  // it is complete and left out of the parsed value.
  auto keep_compact = [&](int depth, Json::parse_event_t event, Json& parsed) {
    using Event = Json::parse_event_t;
    if (depth == 0 && event == Event::array_start) root_is_list = true;
    if (!root_is_list || depth != 1) return true;
    if (event != Event::object_end && event != Event::array_end && event != Event::value) return true;
    file.list.push_back(parsed);
    return false;
  };
  Json parsed = Json::parse(in, keep_compact);
  if (in.bad()) throw IoError(io_error_text(EIO, path));
  file.is_list = root_is_list;
  if (!root_is_list) file.other = std::move(parsed);
  return file;
}

}  // namespace ov
