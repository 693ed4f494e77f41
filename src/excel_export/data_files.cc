#include "excel_export/data_files.h"

#include <fmt/format.h>

#include "platform/json/record_list.h"
#include "platform/log/log.h"

namespace ov::excel_export {
namespace {

DataFileRecords refused(const std::string& file_name, const std::string& reason) {
  log::error(fmt::format("Error loading {}: {}", file_name, reason));
  return {std::nullopt, fmt::format("{}: {}", file_name, reason)};
}

}  // namespace

DataFileRecords load_json_file_internal(const std::string& file_name) {
  RecordFile file = read_record_file(file_name);
  switch (file.content) {
    case RecordFile::Content::Missing:
      log::warning(fmt::format("JSON file not found: {}", file_name));
      return {std::nullopt, fmt::format("{}: not found", file_name)};
    case RecordFile::Content::Unreadable:
    case RecordFile::Content::NotRecords: return refused(file_name, file.problem);
    case RecordFile::Content::NoList: return refused(file_name, "the file does not hold a list of records");
    case RecordFile::Content::Records: break;
  }
  log::info(fmt::format("Loaded {}: {}", file_name, file.records.size()));
  return {std::move(file.records), ""};
}

}  // namespace ov::excel_export
