// Reading the two JSON data files that the export works from.
#pragma once

#include <optional>
#include <string>

#include "platform/json/compact_json_list.h"
#include "platform/json/value.h"

namespace ov::excel_export {

// The parsed file, or no value (missing file: WARNING; unreadable or
// invalid: ERROR). A top-level list is kept compact (CompactJsonList): the
// export parses its records back one at a time.
std::optional<JsonListFile> load_json_file_internal(const std::string& file_name);

// The records of a loaded data file: no value unless it holds a list (an
// ERROR names the file otherwise). The list is moved out of `loaded`.
std::optional<CompactJsonList> take_records(std::optional<JsonListFile>& loaded, const std::string& file_name);

}  // namespace ov::excel_export
