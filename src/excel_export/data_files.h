// Reading the two JSON data files that the export works from.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/json/value.h"

namespace ov::excel_export {

// The parsed file, or no value (missing file: WARNING; unreadable or
// invalid: ERROR).
std::optional<Json> load_json_file_internal(const std::string& file_name);

// The records of a loaded data file: no value unless it holds a list (an
// ERROR names the file otherwise). The list is moved out of `loaded`.
std::optional<std::vector<Json>> take_records(std::optional<Json>& loaded, const std::string& file_name);

}  // namespace ov::excel_export
