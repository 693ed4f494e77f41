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
inline constexpr const char* OLD_FILE_SUFFIX = "_old";
inline constexpr const char* DASHBOARD_CONFIG_FILE_NAME = "Orvanel_Dashboard_Config.xlsx";
inline constexpr const char* ORG_CENTER_MAPPING_FILE_NAME = "ov_org_center_mapping.xlsx";

// Sheet names.
inline constexpr const char* INCLUSIONS_MAPPING_TABLE_NAME = "Inclusions_Mapping";
inline constexpr const char* ORGANIZATIONS_MAPPING_TABLE_NAME = "Organizations_Mapping";
inline constexpr const char* EXCEL_WORKBOOKS_TABLE_NAME = "Excel_Workbooks";
inline constexpr const char* EXCEL_SHEETS_TABLE_NAME = "Excel_Sheets";
inline constexpr const char* REGRESSION_CHECK_TABLE_NAME = "Regression_Check";
inline constexpr const char* ORG_CENTER_MAPPING_TABLE_NAME = "Org_Center_Mapping";

// Threads.
inline constexpr int MAX_THREADS = 40;

// Spreadsheet-application operations that may fail transiently.
inline constexpr int EXCEL_COM_MAX_RETRIES = 3;
inline constexpr double EXCEL_COM_RETRY_DELAY = 0.5;

// Log.
inline constexpr const char* LOG_FILE_NAME = "dashboard.log";

// Progress-bar widths (characters).
inline constexpr int BAR_N_FMT_WIDTH = 4;
inline constexpr int BAR_TOTAL_FMT_WIDTH = 4;
inline constexpr int BAR_TIME_WIDTH = 8;
inline constexpr int BAR_RATE_WIDTH = 10;

// Fixed values that belong to the code that uses them, gathered here so that
// they too change in one place.
inline constexpr double SERVICE_CHECK_TIMEOUT = 5;       // the connection to each service before the run
inline constexpr int DEFAULT_THREAD_COUNT = 12;
inline constexpr int SUBTASKS_POOL_THREADS = 40;         // laboratory-request pool, not MAX_THREADS
inline constexpr int INCLUSIONS_PAGE_SIZE = 1000;
inline constexpr int BAR_DESCRIPTION_WIDTH = 52;
inline constexpr int BAR_ORGANIZATION_NAME_WIDTH = 40;

}  // namespace ov
