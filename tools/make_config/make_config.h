// The generator of the delivered configuration: the configuration workbook,
// the two export templates, and the demo centre-mapping workbook, all
// written from config_model.h with libxlsxwriter and fixed document
// properties, so that running it twice gives the same files (up to the zip
// entries' time stamps).
#pragma once

#include <string>
#include <vector>

namespace ov::make_config {

inline constexpr const char* kConfigWorkbook = "Orvanel_Dashboard_Config.xlsx";
inline constexpr const char* kExtendedTemplate = "ov_dashboard_extended_template.xlsx";
inline constexpr const char* kMonitoringTemplate = "ov_dashboard_monitoring_template.xlsx";
inline constexpr const char* kCenterMapping = "ov_org_center_mapping.xlsx";

void write_config_workbook(const std::string& path);
void write_extended_template(const std::string& path);
void write_monitoring_template(const std::string& path);
void write_center_mapping(const std::string& path);

// Writes the three configuration files into `config_dir` and the centre
// mapping into `demo_dir`; each file is written beside its final name and
// renamed into place. Returns the paths written.
std::vector<std::string> write_all(const std::string& config_dir, const std::string& demo_dir);

}  // namespace ov::make_config
