// The naming rule of the backup copies of the output files: the suffix goes
// between the stem and the extension ("orvanel_inclusions.json" gives
// "orvanel_inclusions_old.json").
#pragma once

#include <string>

namespace ov {

inline constexpr const char* OLD_FILE_SUFFIX = "_old";

// The extension is the last path component's part from its last dot on,
// unless that dot is the component's first character (".profile" has none);
// a name without extension simply gets the suffix appended.
std::string get_old_filename(const std::string& filename, const std::string& suffix = OLD_FILE_SUFFIX);

}  // namespace ov
