// Deployment settings: where they come from and how they are read.
//
// Each setting is taken from its environment variable when that is set, else
// from the optional JSON file "ov_dashboard_settings.json" (working directory
// first, then the program's data folder), else left empty.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"

namespace ov {

// The deployment settings, read once at start-up by load_settings() and
// handed to the run, read-only. Their names are the ones the rest of the code uses.
struct Settings {
  std::string IAM_URL;
  std::string RC_URL;
  std::string GDD_URL;
  std::string RC_APP_ID;
  std::string RC_ORVANEL_PROTOCOL_ID;
  std::vector<std::string> RC_ORVANEL_EXCLUDED_CENTERS;
  std::string DEFAULT_USER_NAME;
  std::string DEFAULT_PASSWORD;
  std::string CA_BUNDLE;  // trusted authorities; unset: the data folder's ca-bundle.pem if any, else the system's
};

inline constexpr const char* SETTINGS_FILE_NAME = "ov_dashboard_settings.json";

// A settings file that cannot be read or parsed; the message names the file.
struct SettingsError : Error {
  explicit SettingsError(const std::string& message) : Error(ErrorKind::Configuration, message) {}
};

using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;

// One deployment setting: its name (the settings-file key) and the
// environment variable that overrides it.
struct SettingName {
  const char* key;
  const char* variable;
};
extern const std::vector<SettingName> SETTING_NAMES;

// The settings together with where each came from, so that a set-up problem
// can say where the operator has to fix it.
struct LoadedSettings {
  Settings values;
  std::vector<std::filesystem::path> searched;  // folders looked in for the file, in order
  std::filesystem::path file;                   // the file read; empty when there was none
  std::vector<std::string> file_keys;           // the keys the file holds, in its order
  std::vector<std::string> from_environment;    // keys whose value came from their variable
  // Variables set to the empty text: ignored, so that a stray "OV_CA_BUNDLE="
  // in a scheduler's environment does not silently undo the file (all but
  // OV_EXCLUDED_CENTERS, whose empty list means no centre excluded).
  std::vector<std::string> empty_variables;

  // "environment variable OV_RC_URL", "<file>" or "the program's data folder"
  // (CA_BUNDLE); empty when the setting was given nowhere.
  std::string origin(const std::string& key) const;
  // Where the setting was looked for: its variable, then the file (or the
  // folders where no file was found).
  std::string where_looked(const std::string& key) const;
  // Keys of the file that name no setting.
  std::vector<std::string> unknown_keys() const;
};

// Reads the settings. `env` defaults to the process environment; `search`
// lists the folders where the settings file is looked for, in order.
LoadedSettings read_settings_with_origin(const std::vector<std::filesystem::path>& search, const EnvLookup& env);
Settings read_settings(const std::vector<std::filesystem::path>& search, const EnvLookup& env);

// Of `candidates`, the one closest in spelling to `word` (case aside), when
// it is close enough to be a likely typing mistake.
std::optional<std::string> nearest_name(const std::string& word, const std::vector<std::string>& candidates);

// The deployment's settings as the program reads them at start-up: the
// process environment over the file of the working directory, else of the
// installed program's data folder. The run hands them on to what uses them.
LoadedSettings load_settings();

// Folder of the installed program's data (<prefix>/share/ov-dashboard) when
// the running executable is the installed one; empty otherwise.
std::filesystem::path installed_data_folder();

}  // namespace ov
