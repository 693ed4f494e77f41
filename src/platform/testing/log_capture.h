// The log file of one test: opened in a scratch folder of its own when the
// object is made, closed when it goes, and read back without the time
// stamps, so that tests compare what the operator would read.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/log/log.h"
#include "platform/testing/scratch_dir.h"

namespace ov::test {

class LogCapture {
 public:
  LogCapture() : file_(dir_.file("dashboard.log")) { log::open(file_.string()); }
  ~LogCapture() { log::close(); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // "LEVEL - message" for each line written so far; the lines of a trace,
  // which carry no time stamp, are left out.
  std::vector<std::string> lines() const {
    std::ifstream in(file_);  // every line is flushed as it is written
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
      // "2026-12-15 08:30:01,123 - WARNING - message"
      if (line.size() > 26 && line[4] == '-' && line.compare(23, 3, " - ") == 0) out.push_back(line.substr(26));
    }
    return out;
  }

  // The messages of the lines at `level` ("WARNING"), in order.
  std::vector<std::string> messages(std::string_view level) const {
    const std::string prefix = std::string(level) + " - ";
    std::vector<std::string> out;
    for (const auto& line : lines())
      if (line.starts_with(prefix)) out.push_back(line.substr(prefix.size()));
    return out;
  }

  // Whether a line reads exactly `line` ("WARNING - message").
  bool has(std::string_view line) const {
    for (const auto& written : lines())
      if (written == line) return true;
    return false;
  }

  // Whether a line begins with `start` ("CRITICAL - Error while writing").
  bool has_line_starting(std::string_view start) const {
    for (const auto& written : lines())
      if (written.starts_with(start)) return true;
    return false;
  }

  // The lines, one per line of text.
  std::string text() const {
    std::ostringstream out;
    for (const auto& line : lines()) out << line << "\n";
    return out.str();
  }

 private:
  ScratchDir dir_;
  std::filesystem::path file_;
};

}  // namespace ov::test
