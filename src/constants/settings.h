// Deployment settings: where they come from and how they are read.
//
// Each setting is taken from its environment variable when that is set, else
// from the optional JSON file "ov_dashboard_settings.json" (working directory
// first, then the program's data folder), else left empty.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "constants/constants.h"

namespace ov {

inline constexpr const char* SETTINGS_FILE_NAME = "ov_dashboard_settings.json";

// A settings file that cannot be read or parsed; the message names the file.
struct SettingsError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;

// Reads the settings. `env` defaults to the process environment; `search`
// lists the folders where the settings file is looked for, in order.
Settings read_settings(const std::vector<std::filesystem::path>& search, const EnvLookup& env);

// The process-wide settings: load_settings() once at start-up, settings()
// everywhere else.
void load_settings();
void set_settings_for_tests(Settings s);
const Settings& settings();

// Folder of the installed program's data (<prefix>/share/ov-dashboard) when
// the running executable is the installed one; empty otherwise.
std::filesystem::path installed_data_folder();

}  // namespace ov
