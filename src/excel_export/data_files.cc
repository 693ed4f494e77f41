#include "excel_export/data_files.h"

#include <filesystem>

#include <fmt/format.h>

#include "platform/log/log.h"

namespace ov::excel_export {

std::optional<JsonListFile> load_json_file_internal(const std::string& file_name) {
  std::error_code ec;
  if (!std::filesystem::exists(file_name, ec)) {
    log::warning(fmt::format("JSON file not found: {}", file_name));
    return std::nullopt;
  }
  try {
    JsonListFile data = read_json_list_file(file_name);
    std::string count = data.is_list ? std::to_string(data.list.size()) : "data";
    log::info(fmt::format("Loaded {}: {}", file_name, count));
    return data;
  } catch (const std::exception& e) {
    log::error(fmt::format("Error loading {}: {}", file_name, e.what()));
    return std::nullopt;
  }
}

std::optional<CompactJsonList> take_records(std::optional<JsonListFile>& loaded, const std::string& file_name) {
  if (!loaded) return std::nullopt;
  if (!loaded->is_list) {
    log::error(fmt::format("Error loading {}: the file does not hold a list of records", file_name));
    return std::nullopt;
  }
  return std::move(loaded->list);
}

}  // namespace ov::excel_export
