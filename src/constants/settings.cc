#include "constants/settings.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace ov {
namespace {

using nlohmann::ordered_json;

std::optional<std::string> process_env(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

std::vector<std::string> split_commas(const std::string& text) {
  std::vector<std::string> out;
  std::string item;
  std::istringstream in(text);
  while (std::getline(in, item, ',')) {
    auto b = item.find_first_not_of(" \t");
    auto e = item.find_last_not_of(" \t");
    if (b != std::string::npos) out.push_back(item.substr(b, e - b + 1));
  }
  return out;
}

ordered_json read_settings_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw SettingsError(fmt::format("Cannot read settings file {}", file.string()));
  std::stringstream text;
  text << in.rdbuf();
  ordered_json doc;
  try {
    doc = ordered_json::parse(text.str());
  } catch (const std::exception& e) {
    throw SettingsError(fmt::format("Malformed settings file {}: {}", file.string(), e.what()));
  }
  if (!doc.is_object())
    throw SettingsError(fmt::format("Malformed settings file {}: the top level must be a JSON object", file.string()));
  return doc;
}

std::string text_member(const ordered_json& doc, const std::string& key, const std::filesystem::path& file) {
  auto it = doc.find(key);
  if (it == doc.end() || it->is_null()) return {};
  if (!it->is_string())
    throw SettingsError(fmt::format("Malformed settings file {}: \"{}\" must be a text", file.string(), key));
  return it->get<std::string>();
}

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

Settings g_settings;

}  // namespace

Settings read_settings(const std::vector<std::filesystem::path>& search, const EnvLookup& env) {
  Settings s;
  for (const auto& folder : search) {
    auto file = folder / SETTINGS_FILE_NAME;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) continue;
    auto doc = read_settings_file(file);
    s.IAM_URL = text_member(doc, "IAM_URL", file);
    s.RC_URL = text_member(doc, "RC_URL", file);
    s.GDD_URL = text_member(doc, "GDD_URL", file);
    s.RC_APP_ID = text_member(doc, "RC_APP_ID", file);
    s.RC_ORVANEL_PROTOCOL_ID = text_member(doc, "RC_ORVANEL_PROTOCOL_ID", file);
    s.RC_ORVANEL_EXCLUDED_CENTERS = list_member(doc, "RC_ORVANEL_EXCLUDED_CENTERS", file);
    s.DEFAULT_USER_NAME = text_member(doc, "DEFAULT_USER_NAME", file);
    s.DEFAULT_PASSWORD = text_member(doc, "DEFAULT_PASSWORD", file);
    s.CA_BUNDLE = text_member(doc, "CA_BUNDLE", file);
    break;
  }
  auto over = [&](const char* var, std::string& target) {
    if (auto v = env(var)) target = *v;
  };
  over("OV_IAM_URL", s.IAM_URL);
  over("OV_RC_URL", s.RC_URL);
  over("OV_GDD_URL", s.GDD_URL);
  over("OV_RC_APP_ID", s.RC_APP_ID);
  over("OV_RC_PROTOCOL_ID", s.RC_ORVANEL_PROTOCOL_ID);
  if (auto v = env("OV_EXCLUDED_CENTERS")) s.RC_ORVANEL_EXCLUDED_CENTERS = split_commas(*v);
  over("OV_DEFAULT_USER_NAME", s.DEFAULT_USER_NAME);
  over("OV_DEFAULT_PASSWORD", s.DEFAULT_PASSWORD);
  over("OV_CA_BUNDLE", s.CA_BUNDLE);
  if (s.CA_BUNDLE.empty()) {
    auto data = installed_data_folder();
    if (!data.empty()) s.CA_BUNDLE = (data / "ca-bundle.pem").string();
  }
  return s;
}

void load_settings() {
  std::vector<std::filesystem::path> search = {std::filesystem::current_path()};
  auto data = installed_data_folder();
  if (!data.empty()) search.push_back(data);
  g_settings = read_settings(search, process_env);
}

void set_settings_for_tests(Settings s) { g_settings = std::move(s); }

const Settings& settings() { return g_settings; }

std::filesystem::path installed_data_folder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  // <prefix>/bin/ov_dashboard -> <prefix>/share/ov-dashboard
  auto data = exe.parent_path().parent_path() / "share" / "ov-dashboard";
  if (exe.parent_path().filename() == "bin" && std::filesystem::is_directory(data / CONFIG_FOLDER_NAME, ec))
    return data;
  return {};
}

}  // namespace ov
