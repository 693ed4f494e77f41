#include "make_config.h"

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <utility>

namespace ov::make_config {

namespace fs = std::filesystem;

namespace {

// Writes next to the final name and renames into place, so that a failed run
// never leaves a half-written workbook where the program would read it.
void write_atomically(const fs::path& path, const std::function<void(const std::string&)>& writer) {
  fs::create_directories(path.parent_path());
  const fs::path partial = path.string() + ".partial";
  try {
    writer(partial.string());
    fs::rename(partial, path);
  } catch (...) {
    std::error_code ignored;
    fs::remove(partial, ignored);
    throw;
  }
}

}  // namespace

std::vector<std::string> write_all(const std::string& config_dir, const std::string& demo_dir) {
  const std::vector<std::pair<fs::path, std::function<void(const std::string&)>>> files = {
      {fs::path(config_dir) / kConfigWorkbook, write_config_workbook},
      {fs::path(config_dir) / kExtendedTemplate, write_extended_template},
      {fs::path(config_dir) / kMonitoringTemplate, write_monitoring_template},
      {fs::path(demo_dir) / kCenterMapping, write_center_mapping},
  };
  std::vector<std::string> written;
  for (const auto& [path, writer] : files) {
    write_atomically(path, writer);
    written.push_back(path.string());
  }
  return written;
}

}  // namespace ov::make_config
