// A list of JSON values kept as deflated compact text and parsed back one
// at a time: a data file held only to be compared takes a tenth of the
// memory of its parsed form (about 1 KB per inclusion record instead of 11).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/json/value.h"

namespace ov {

class CompactJsonList {
 public:
  CompactJsonList() = default;
  // From values already in memory (small lists, tests): each is compacted.
  CompactJsonList(const std::vector<Json>& values);  // NOLINT: implicit on purpose
  static CompactJsonList from_array(const Json& array);

  void push_back(const Json& value);
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  // A parsed copy of element `index` (std::out_of_range past the end).
  Json at(std::size_t index) const;

 private:
  struct Item {
    std::string deflated;
    std::uint32_t size = 0;
  };
  std::vector<Item> items_;
};

// A data file read for comparison: a top-level list is kept compact as it
// is parsed; any other top-level value is kept parsed in `other`.
struct JsonListFile {
  bool is_list = false;
  CompactJsonList list;
  Json other;
};

// Throws like read_json_file: IoError, Json::parse_error.
JsonListFile read_json_list_file(const std::filesystem::path& path);

}  // namespace ov
