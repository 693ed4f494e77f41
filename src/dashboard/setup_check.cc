#include "dashboard/setup_check.h"

#include <fstream>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "constants/constants.h"
#include "dashboard/mapping/mapping_config.h"
#include "platform/log/log.h"
#include "platform/text/ascii.h"

namespace ov {
namespace {

using console::Style;

// "https://host" or "https://host:port", perhaps followed by a path (which
// check_address refuses on its own line).
bool is_service_address(const std::string& address) {
  constexpr std::string_view scheme = "https://";
  if (address.rfind(scheme, 0) != 0) return false;
  if (address.find_first_of(" \t\r\n") != std::string::npos) return false;
  std::string authority = address.substr(scheme.size(), address.find('/', scheme.size()) - scheme.size());
  std::string host = authority.substr(0, authority.rfind(':'));
  if (authority.find(':') != std::string::npos) {
    std::string port = authority.substr(authority.rfind(':') + 1);
    if (port.empty() || port.size() > 5 || !all_ascii_digits(port)) return false;
  }
  return !host.empty();
}

std::string from(const LoadedSettings& loaded, const std::string& key) {
  return fmt::format("(from {})", loaded.origin(key));
}

void check_required(const LoadedSettings& loaded, const std::string& key, const std::string& value,
                    SetupFindings& findings) {
  if (value.empty())
    findings.problems.push_back(fmt::format("Setting {} is not set; looked for: {}", key, loaded.where_looked(key)));
}

// The part after host and port ("/api" of "https://host:8443/api"); empty
// for none or a lone "/".
std::string path_of(const std::string& address) {
  auto slash = address.find('/', std::string_view("https://").size());
  if (slash == std::string::npos) return {};
  std::string path = address.substr(slash);
  return path == "/" ? std::string() : path;
}

void check_address(const LoadedSettings& loaded, const std::string& key, const std::string& value,
                   SetupFindings& findings) {
  if (value.empty()) return check_required(loaded, key, value, findings);
  if (!is_service_address(value)) {
    findings.problems.push_back(fmt::format("Setting {} \"{}\" is not a service address like "
                                            "https://host or https://host:port {}",
                                            key, value, from(loaded, key)));
  } else if (auto path = path_of(value); !path.empty()) {
    // The endpoints carry their whole path: "/api" here would be sent as
    // "/api/api/auth/…".
    findings.problems.push_back(fmt::format("Setting {} \"{}\" has a path (\"{}\"): give the service's base "
                                            "address only, like https://host or https://host:port {}",
                                            key, value, path, from(loaded, key)));
  }
}

void check_ca_bundle(const LoadedSettings& loaded, SetupFindings& findings) {
  const std::string& bundle = loaded.values.CA_BUNDLE;
  if (bundle.empty()) return;  // the system's trusted authorities
  std::error_code ec;
  std::ifstream in(bundle, std::ios::binary);
  if (std::filesystem::is_directory(bundle, ec) || !in || in.peek() == std::ifstream::traits_type::eof())
    findings.problems.push_back(fmt::format("Setting CA_BUNDLE \"{}\" is not a readable file of trusted "
                                            "authorities {}",
                                            bundle, from(loaded, "CA_BUNDLE")));
}

std::vector<std::string> known_keys() {
  std::vector<std::string> keys;
  for (const auto& name : SETTING_NAMES) keys.push_back(name.key);
  return keys;
}

}  // namespace

SetupFindings check_settings(const LoadedSettings& loaded, const SetupNeeds& needs) {
  SetupFindings findings;
  for (const auto& key : loaded.unknown_keys()) {
    std::string warning = fmt::format("Unknown key \"{}\" in {} is ignored", key, loaded.file.string());
    if (auto meant = nearest_name(key, known_keys())) warning += fmt::format(" (did you mean \"{}\"?)", *meant);
    findings.warnings.push_back(warning);
  }
  for (const auto& variable : loaded.empty_variables)
    findings.warnings.push_back(fmt::format("Environment variable {} is set but empty: it is ignored", variable));
  if (!needs.services) return findings;
  const Settings& s = loaded.values;
  check_address(loaded, "IAM_URL", s.IAM_URL, findings);
  check_address(loaded, "RC_URL", s.RC_URL, findings);
  check_address(loaded, "GDD_URL", s.GDD_URL, findings);
  check_required(loaded, "RC_APP_ID", s.RC_APP_ID, findings);
  check_required(loaded, "RC_ORVANEL_PROTOCOL_ID", s.RC_ORVANEL_PROTOCOL_ID, findings);
  check_ca_bundle(loaded, findings);
  if (needs.unattended) {
    // Unattended, the login prompts take these defaults; empty, the run
    // would end at the login without a word.
    check_required(loaded, "DEFAULT_USER_NAME", s.DEFAULT_USER_NAME, findings);
    check_required(loaded, "DEFAULT_PASSWORD", s.DEFAULT_PASSWORD, findings);
  }
  return findings;
}

std::optional<std::string> missing_configuration(const std::filesystem::path& config_folder) {
  auto path = std::filesystem::absolute(config_folder / DASHBOARD_CONFIG_FILE_NAME).lexically_normal();
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  return fmt::format("Error: Configuration file not found at: {}", path.string());
}

void check_setup(const RunContext& run, const LoadedSettings& loaded, const SetupNeeds& needs,
                 const std::filesystem::path& config_folder) {
  console::Console& console = run.console();
  SetupFindings findings = check_settings(loaded, needs);
  for (const auto& warning : findings.warnings) {
    log::warning(warning);
    console.print("⚠ " + warning, Style::Warning);
  }
  for (const auto& problem : findings.problems) {
    log::error(problem);
    console.print("✗ " + problem, Style::Critical);
  }
  if (auto missing = missing_configuration(config_folder)) {
    // As the configuration loaders report it.
    log::critical(*missing);
    console.print(*missing, Style::Critical);
    throw ConfigurationError(*missing);
  }
  if (!findings.problems.empty())
    throw SetupError(fmt::format("{} set-up problem(s) in the deployment settings, listed above",
                                 findings.problems.size()));
}

}  // namespace ov
