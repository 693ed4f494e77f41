// Where the configuration workbook and the export templates are read from.
#pragma once

#include <string>

namespace ov {

// The configuration folder's name, in the data folder or the working directory.
inline constexpr const char* CONFIG_FOLDER_NAME = "config";

// The installed program reads its own data folder's "config"; run from a
// build tree it reads the relative path "config" of the working directory.
std::string get_config_path();

}  // namespace ov
