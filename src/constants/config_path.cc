/*
 * An empty result from installed_data_folder() selects the relative folder name.
 */
#include "constants/config_path.h"

#include "constants/settings.h"

namespace ov {

std::string get_config_path() {
  auto data = installed_data_folder();
  if (!data.empty()) return (data / CONFIG_FOLDER_NAME).string();
  return CONFIG_FOLDER_NAME;
}

}  // namespace ov
