// The names of the files that several parts of the program share: the two
// data files that the collection writes and the checks and the export read,
// and the configuration workbook from which the mapping, the checks and the
// export each read their sheets. A value that one part alone uses is kept
// beside the code that uses it.
#pragma once

namespace ov {

// In the working directory.
inline constexpr const char* INCLUSIONS_FILE_NAME = "orvanel_inclusions.json";
inline constexpr const char* ORGANIZATIONS_FILE_NAME = "orvanel_organizations.json";

// In the configuration folder (config_path.h).
inline constexpr const char* DASHBOARD_CONFIG_FILE_NAME = "Orvanel_Dashboard_Config.xlsx";

}  // namespace ov
