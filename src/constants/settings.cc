/*
 * Gathers the deployment settings in layers. The first settings file found in the searched folders
 * fills the values, non-empty environment variables then replace them, and a CA bundle still
 * missing is looked for in the installed data folder. Along the way the reader records the file's
 * keys and the overriding variables, from which LoadedSettings later explains where a value came
 * from or was looked for. SETTING_NAMES ties each file key to its variable.
 */
#include "constants/settings.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "constants/config_path.h"
#include "platform/json/json_parse.h"
#include "platform/text/ascii.h"
#include "platform/text/trim.h"

namespace ov {
namespace {

using nlohmann::ordered_json;

// Keeps an unset variable (no value) apart from one set to the empty text, a difference that
// OV_EXCLUDED_CENTERS depends on.
std::optional<std::string> process_env(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

// Items are trimmed and blank ones dropped, so " x , y,," gives x and y, and an empty text gives
// an empty list.
std::vector<std::string> split_commas(const std::string& text) {
  std::vector<std::string> out;
  std::string item;
  std::istringstream in(text);
  while (std::getline(in, item, ',')) {
    if (std::string_view trimmed = trim_blanks(item); !trimmed.empty()) out.emplace_back(trimmed);
  }
  return out;
}

// A file that cannot be opened or parsed, or whose top level is no object, leaves as a
// SettingsError.
ordered_json read_settings_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw SettingsError(fmt::format("Cannot read settings file {}", file.string()));
  std::stringstream text;
  text << in.rdbuf();
  ordered_json doc;
  try {
    doc = parse_json(text.str());
  } catch (const std::exception& e) {
    throw SettingsError(fmt::format("Malformed settings file {}: {}", file.string(), e.what()));
  }
  if (!doc.is_object())
    throw SettingsError(fmt::format("Malformed settings file {}: the top level must be a JSON object", file.string()));
  return doc;
}

// A missing key and a JSON null both count as not given and yield the empty text; another type is
// refused rather than converted.
std::string text_member(const ordered_json& doc, const std::string& key, const std::filesystem::path& file) {
  auto it = doc.find(key);
  if (it == doc.end() || it->is_null()) return {};
  if (!it->is_string())
    throw SettingsError(fmt::format("Malformed settings file {}: \"{}\" must be a text", file.string(), key));
  return it->get<std::string>();
}

// Takes either a JSON array of texts or one comma-separated text. Array items are kept exactly as
// written, without the trimming that split_commas does.
std::vector<std::string> list_member(const ordered_json& doc, const std::string& key,
                                     const std::filesystem::path& file) {
  auto it = doc.find(key);
  if (it == doc.end() || it->is_null()) return {};
  if (it->is_string()) return split_commas(it->get<std::string>());
  if (!it->is_array())
    throw SettingsError(fmt::format("Malformed settings file {}: \"{}\" must be a list of texts", file.string(), key));
  std::vector<std::string> out;
  for (const auto& v : *it) {
    if (!v.is_string())
      throw SettingsError(fmt::format("Malformed settings file {}: \"{}\" must be a list of texts", file.string(), key));
    out.push_back(v.get<std::string>());
  }
  return out;
}

// Matches the key exactly, case included. The empty text for an unknown key is what unknown_keys()
// tests for.
const char* variable_of(const std::string& key) {
  for (const auto& name : SETTING_NAMES)
    if (key == name.key) return name.variable;
  return "";
}

// Levenshtein distance computed with a single row: before pass i, row[j] holds the cost of turning
// the first i - 1 letters of a into the first j of b.
std::size_t edit_distance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // The value up and to the left, saved because row[j - 1] has been overwritten by the time
    // column j needs it.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

// A new setting needs an entry here, a member in Settings and its own lines in
// read_settings_with_origin, since the table does not drive the reading.
const std::vector<SettingName> SETTING_NAMES = {
    {"IAM_URL", "OV_IAM_URL"},
    {"RC_URL", "OV_RC_URL"},
    {"GDD_URL", "OV_GDD_URL"},
    {"RC_APP_ID", "OV_RC_APP_ID"},
    {"RC_ORVANEL_PROTOCOL_ID", "OV_RC_PROTOCOL_ID"},
    {"RC_ORVANEL_EXCLUDED_CENTERS", "OV_EXCLUDED_CENTERS"},
    {"DEFAULT_USER_NAME", "OV_DEFAULT_USER_NAME"},
    {"DEFAULT_PASSWORD", "OV_DEFAULT_PASSWORD"},
    {"CA_BUNDLE", "OV_CA_BUNDLE"},
};

// Asks in the order of precedence, so a key given in both places is credited to its variable.
std::string LoadedSettings::origin(const std::string& key) const {
  if (std::find(from_environment.begin(), from_environment.end(), key) != from_environment.end())
    return fmt::format("environment variable {}", variable_of(key));
  if (std::find(file_keys.begin(), file_keys.end(), key) != file_keys.end()) return file.string();
  // Reached only when neither a variable nor the file named the key, so the value can only be the
  // default bundle.
  if (key == "CA_BUNDLE" && !values.CA_BUNDLE.empty()) return "the program's data folder";
  return {};
}

std::string LoadedSettings::where_looked(const std::string& key) const {
  std::string where = fmt::format("environment variable {}", variable_of(key));
  if (!file.empty()) return where + fmt::format(", key \"{}\" in {}", key, file.string());
  std::vector<std::string> files;
  for (const auto& folder : searched) files.push_back((folder / SETTINGS_FILE_NAME).string());
  if (files.empty()) return where;
  return where + fmt::format(", {} (no such file)", fmt::join(files, " or "));
}

std::vector<std::string> LoadedSettings::unknown_keys() const {
  std::vector<std::string> unknown;
  for (const auto& key : file_keys)
    if (*variable_of(key) == '\0') unknown.push_back(key);
  return unknown;
}

// Ties go to the earlier candidate. For a 15-letter word the limit is max(2, 15 / 3) = 5 edits,
// for a 5-letter one it is 2.
std::optional<std::string> nearest_name(const std::string& word, const std::vector<std::string>& candidates) {
  std::optional<std::string> best;
  std::size_t best_distance = 0;
  for (const auto& candidate : candidates) {
    std::size_t d = edit_distance(ascii_lower(word), ascii_lower(candidate));
    if (!best || d < best_distance) best = candidate, best_distance = d;
  }
  // A third of the word may be mistyped, and at least two letters of any.
  if (!best || best_distance > std::max<std::size_t>(2, word.size() / 3)) return std::nullopt;
  return best;
}

Settings read_settings(const std::vector<std::filesystem::path>& search, const EnvLookup& env) {
  return read_settings_with_origin(search, env).values;
}

LoadedSettings read_settings_with_origin(const std::vector<std::filesystem::path>& search, const EnvLookup& env) {
  LoadedSettings loaded;
  loaded.searched = search;
  Settings& s = loaded.values;
  for (const auto& folder : search) {
    auto file = folder / SETTINGS_FILE_NAME;
    std::error_code ec;
    // The error_code form turns a missing or unreachable folder into "no file here" instead of an
    // exception.
    if (!std::filesystem::is_regular_file(file, ec)) continue;
    auto doc = read_settings_file(file);
    loaded.file = file;
    for (const auto& item : doc.items()) loaded.file_keys.push_back(item.key());
    s.IAM_URL = text_member(doc, "IAM_URL", file);
    s.RC_URL = text_member(doc, "RC_URL", file);
    s.GDD_URL = text_member(doc, "GDD_URL", file);
    s.RC_APP_ID = text_member(doc, "RC_APP_ID", file);
    s.RC_ORVANEL_PROTOCOL_ID = text_member(doc, "RC_ORVANEL_PROTOCOL_ID", file);
    s.RC_ORVANEL_EXCLUDED_CENTERS = list_member(doc, "RC_ORVANEL_EXCLUDED_CENTERS", file);
    s.DEFAULT_USER_NAME = text_member(doc, "DEFAULT_USER_NAME", file);
    s.DEFAULT_PASSWORD = text_member(doc, "DEFAULT_PASSWORD", file);
    s.CA_BUNDLE = text_member(doc, "CA_BUNDLE", file);
    // One file is used whole; a later folder's file does not fill gaps in it.
    break;
  }
  // The variable's value when it has one; an empty one is noted and ignored.
  auto given = [&](const char* var) -> std::optional<std::string> {
    auto v = env(var);
    if (v && v->empty()) {
      loaded.empty_variables.push_back(var);
      return std::nullopt;
    }
    return v;
  };
  auto over = [&](const char* var, std::string& target) {
    if (auto v = given(var)) {
      target = *v;
      for (const auto& name : SETTING_NAMES)
        if (std::string(var) == name.variable) loaded.from_environment.push_back(name.key);
    }
  };
  over("OV_IAM_URL", s.IAM_URL);
  over("OV_RC_URL", s.RC_URL);
  over("OV_GDD_URL", s.GDD_URL);
  over("OV_RC_APP_ID", s.RC_APP_ID);
  over("OV_RC_PROTOCOL_ID", s.RC_ORVANEL_PROTOCOL_ID);
  // An empty list is a list: no centre excluded.
  if (auto v = env("OV_EXCLUDED_CENTERS")) {
    // Read through env directly, since given() would discard an empty value.
    s.RC_ORVANEL_EXCLUDED_CENTERS = split_commas(*v);
    loaded.from_environment.push_back("RC_ORVANEL_EXCLUDED_CENTERS");
  }
  over("OV_DEFAULT_USER_NAME", s.DEFAULT_USER_NAME);
  over("OV_DEFAULT_PASSWORD", s.DEFAULT_PASSWORD);
  over("OV_CA_BUNDLE", s.CA_BUNDLE);
  // Comes after the file and the variables, so a bundle named by either is kept.
  if (s.CA_BUNDLE.empty()) {
    // The installed program's own bundle when one was delivered with it;
    // otherwise the system's trusted authorities (pointing the client at a
    // file that is not there would fail every request).
    auto data = installed_data_folder();
    std::error_code ec;
    if (!data.empty() && std::filesystem::is_regular_file(data / "ca-bundle.pem", ec))
      s.CA_BUNDLE = (data / "ca-bundle.pem").string();
  }
  return loaded;
}

LoadedSettings load_settings() {
  std::vector<std::filesystem::path> search = {std::filesystem::current_path()};
  auto data = installed_data_folder();
  if (!data.empty()) search.push_back(data);
  return read_settings_with_origin(search, process_env);
}

// Resolves the running executable through Linux's /proc; where that link cannot be read, the
// program counts as not installed.
std::filesystem::path installed_data_folder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  // <prefix>/bin/ov_dashboard -> <prefix>/share/ov-dashboard
  auto data = exe.parent_path().parent_path() / "share" / "ov-dashboard";
  // Both a parent folder named bin and a config folder under the data path are required, so an
  // executable in some other layout yields the empty path.
  if (exe.parent_path().filename() == "bin" && std::filesystem::is_directory(data / CONFIG_FOLDER_NAME, ec))
    return data;
  return {};
}

}  // namespace ov
