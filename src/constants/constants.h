// Every named value of the dashboard in one place: file and sheet names,
// service endpoints, retry limits, display widths, export vocabulary, and the
// deployment settings (service addresses, study identifiers, login defaults)
// that come with an installation rather than with the code.
#pragma once

#include <array>

#include <string>
#include <vector>

namespace ov {

// Files and folders (relative to the working directory).
inline constexpr const char* INCLUSIONS_FILE_NAME = "orvanel_inclusions.json";
inline constexpr const char* ORGANIZATIONS_FILE_NAME = "orvanel_organizations.json";
inline constexpr const char* DASHBOARD_CONFIG_FILE_NAME = "Orvanel_Dashboard_Config.xlsx";

// Log.
inline constexpr const char* LOG_FILE_NAME = "dashboard.log";

// Fixed values that belong to the code that uses them, gathered here so that
// they too change in one place.
inline constexpr double SERVICE_CHECK_TIMEOUT = 5;       // the connection to each service before the run

}  // namespace ov
