// The log file of one test: opened when the object is made (in a scratch
// folder of its own unless the test names the file), closed when it goes,
// and read back without the time stamps, so that tests compare what the
// operator would read. It is the tests' one reader of the log.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/log/log.h"
#include "platform/testing/scratch_dir.h"

namespace ov::test {

class LogCapture {
 public:
  LogCapture() : dir_(std::in_place), file_(dir_->file("dashboard.log")) { open(); }
  // The log at `file`, for a test that looks at the folder it is written in.
  explicit LogCapture(std::filesystem::path file) : file_(std::move(file)) { open(); }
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

  // The file as written so far: time stamps, traces and all.
  std::string file_text() const {
    std::ifstream in(file_);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

 private:
  void open() {
    if (!log::open(file_.string())) throw std::runtime_error("cannot open the log at " + file_.string());
  }

  std::optional<ScratchDir> dir_;
  std::filesystem::path file_;
};

}  // namespace ov::test
