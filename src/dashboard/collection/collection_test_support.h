// Shared pieces of the collection's tests: a scratch folder, the log file's
// lines, and a field mapping stand-in that shows which sources it was given.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "dashboard/collection/inclusion_processing.h"
#include "platform/log/log.h"

namespace ov::testing {

class ScratchFolder {
 public:
  ScratchFolder() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / ("ov_collection_" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Opens a fresh log file in `folder`; lines() reads it back.
class LogCapture {
 public:
  explicit LogCapture(const ScratchFolder& folder) : file_(folder / "dashboard.log") { log::open(file_.string()); }
  ~LogCapture() { log::close(); }
  std::vector<std::string> lines() const {
    std::ifstream in(file_);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  bool has(const std::string& level, const std::string& message) const {
    for (const auto& line : lines()) {
      if (line.find(" - " + level + " - " + message) != std::string::npos) return true;
    }
    return false;
  }

 private:
  std::filesystem::path file_;
};

// A field mapping that copies what the record is built from.
inline InclusionMapper source_echo_mapper() {
  return [](Json& out, const Json& inclusion_data, const Json* record, const Json* request,
            const Json* questionnaires, const Json* six_month_visit) {
    out["Patient_Identification"] = {{"Organisation_Name", inclusion_data.value("organization_name", Json(""))},
                                     {"Pseudo", inclusion_data.value("pseudo", Json(""))}};
    out["Inclusion"] = {{"Inclusion_Date", inclusion_data.value("date", Json("undefined"))}};
    out["Sources"] = {{"inclusion_data", inclusion_data},
                      {"has_record", record != nullptr},
                      {"request", request ? *request : Json(nullptr)},
                      {"has_questionnaires", questionnaires != nullptr},
                      {"has_six_month_visit", six_month_visit != nullptr}};
  };
}

}  // namespace ov::testing
