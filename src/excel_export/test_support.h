// Helpers shared by the export's tests: a scratch folder that is removed
// afterwards, and a capture of the log file's lines without time stamps.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/log/log.h"

namespace ov::excel_export::testing {

class ScratchDir {
 public:
  ScratchDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / ("ov_export_test_" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Sends the log to a scratch file for the lifetime of the object; lines()
// gives "LEVEL - message" for each line written so far (traces left out).
class LogCapture {
 public:
  LogCapture() : file_(dir_.file("test.log")) { ov::log::open(file_); }
  ~LogCapture() { ov::log::close(); }

  std::vector<std::string> lines() const {
    std::ifstream in(file_);
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) {
      // "2026-12-15 08:30:01,123 - WARNING - message"
      if (line.size() > 26 && line[4] == '-' && line.substr(23, 3) == " - ") out.push_back(line.substr(26));
    }
    return out;
  }
  bool has(const std::string& line) const {
    for (const auto& l : lines())
      if (l == line) return true;
    return false;
  }
  std::string text() const {
    std::ostringstream out;
    for (const auto& l : lines()) out << l << "\n";
    return out.str();
  }

 private:
  ScratchDir dir_;
  std::string file_;
};

}  // namespace ov::excel_export::testing
