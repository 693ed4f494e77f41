#include "platform/json/record_list.h"

#include <exception>
#include <system_error>

namespace ov {
namespace {

using Kind = CompactValue::Kind;

const char* kind_description(Kind kind) {
  switch (kind) {
    case Kind::Null: return "null";
    case Kind::False:
    case Kind::True: return "a boolean";
    case Kind::String: return "a text";
    case Kind::Array: return "a list";
    case Kind::Object: return "a record";
    default: break;
  }
  return "a number";
}

std::string item_problem(std::size_t index, const char* kind) {
  return "item " + std::to_string(index + 1) + " of the list is " + kind + ", not a record";
}

}  // namespace

std::optional<std::string> records_problem(const CompactJsonList& list) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    const CompactValue item = list.view(i);
    if (!item.is_object()) return item_problem(i, kind_description(item.kind()));
  }
  return std::nullopt;
}

RecordFile read_record_file(const std::filesystem::path& path) {
  RecordFile file;
  std::error_code ignored;
  if (!std::filesystem::exists(path, ignored)) return file;
  JsonListFile data;
  try {
    data = read_json_list_file(path);
  } catch (const std::exception& e) {
    file.content = RecordFile::Content::Unreadable;
    file.problem = e.what();
    return file;
  }
  if (!data.is_list) {
    file.content = RecordFile::Content::NoList;
    file.other = std::move(data.other);
  } else if (auto problem = records_problem(data.list)) {
    file.content = RecordFile::Content::NotRecords;
    file.problem = std::move(*problem);
  } else {
    file.content = RecordFile::Content::Records;
    file.records = std::move(data.list);
  }
  return file;
}

std::string empty_list_warning(const std::string& file_name) {
  return "⚠ " + file_name + " holds an empty list: no records";
}

}  // namespace ov
