// A list of records, as the data files hold them: every item an object. A
// file whose list holds anything else (a number, a text, null, a list) is
// no list of records: reading on would make rows and checks out of nothing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/json/compact_json_list.h"
#include "platform/json/value.h"

namespace ov {

// Why `list` is no list of records ("item 2 of the list is a number, not a
// record"); nothing when every item is an object (an empty list included).
std::optional<std::string> records_problem(const CompactJsonList& list);

// What reading a data file found: its records, or why there are none. The
// readers of the data files word each case in their own messages.
struct RecordFile {
  enum class Content {
    Records,     // a list of records, maybe empty: `records`
    Missing,     // nothing at the path
    Unreadable,  // it cannot be read or is no JSON: `problem` is the reader's error as raised
    NoList,      // it holds another value than a list: `other`
    NotRecords,  // its list holds something else than records: `problem` names the first
  };
  Content content = Content::Missing;
  CompactJsonList records;
  Json other;
  std::string problem;
};

// Reads a data file with read_json_list_file: the list is kept compact.
RecordFile read_record_file(const std::filesystem::path& path);

// The line that reports a data file holding an empty list: valid, but worth
// a look (a run that collected nothing, a file cut short by hand).
std::string empty_list_warning(const std::string& file_name);

}  // namespace ov
