// The checks of a run's set-up, made before the first prompt: a mistake in
// the deployment settings or a missing configuration workbook is reported at
// once, naming the setting and where it was looked for, rather than after
// the login or as a login that fails again and again.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "constants/settings.h"
#include "platform/error.h"
#include "platform/run_context.h"

namespace ov {

// Set-up problems that stop the run; the lines above the error say which.
struct SetupError : Error {
  explicit SetupError(const std::string& message) : Error(ErrorKind::Configuration, message) {}
};

struct SetupNeeds {
  bool services = false;  // the run talks to the study's services (collection run)
  bool unattended = false;  // no one will type the login
};

struct SetupFindings {
  std::vector<std::string> problems;  // each one line; any of them stops the run
  std::vector<std::string> warnings;  // each one line; the run goes on
  // (the console shows them after "✗ " and "⚠ ", the log without)
};

// The settings' problems for a run with these needs.
SetupFindings check_settings(const LoadedSettings& loaded, const SetupNeeds& needs);

// "Error: Configuration file not found at: {absolute path}" when the
// configuration workbook is not in `config_folder`.
std::optional<std::string> missing_configuration(const std::filesystem::path& config_folder);

// Reports every finding on `run`'s console (warnings in yellow, problems in
// bold red, both logged) and throws when the run cannot work: the
// configuration loaders' ConfigurationError, with their text and log line,
// for a missing workbook, else SetupError.
void check_setup(const RunContext& run, const LoadedSettings& loaded, const SetupNeeds& needs,
                 const std::filesystem::path& config_folder);

}  // namespace ov
