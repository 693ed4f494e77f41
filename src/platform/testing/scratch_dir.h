// Temporary folders for tests: a fresh empty folder per object, removed with
// everything in it when the object goes, so tests that run side by side (or
// a test that failed half-way) never see each other's files.
#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include <unistd.h>

namespace ov::test {

class ScratchDir {
 public:
  ScratchDir() {
    static std::atomic<int> counter{0};
    const auto base = std::filesystem::temp_directory_path();
    do {
      path_ = base / ("ov_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    } while (!std::filesystem::create_directory(path_));  // false: left over by an earlier process
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of `name` inside the folder.
  std::filesystem::path file(const std::string& name) const { return path_ / name; }
  // Writes `content` to `name` inside the folder byte for byte; returns its
  // path.
  std::filesystem::path write(const std::string& name, std::string_view content) const {
    const std::filesystem::path written = file(name);
    std::ofstream(written, std::ios::binary) << content;
    return written;
  }

 private:
  std::filesystem::path path_;
};

// A ScratchDir that is the working directory while the object lives, for
// code that reads and writes relative to it; the previous working directory
// comes back afterwards.
class ScratchWorkingDir {
 public:
  ScratchWorkingDir() : previous_(std::filesystem::current_path()) { std::filesystem::current_path(dir_.path()); }
  ~ScratchWorkingDir() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }
  ScratchWorkingDir(const ScratchWorkingDir&) = delete;
  ScratchWorkingDir& operator=(const ScratchWorkingDir&) = delete;

  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  std::filesystem::path previous_;
  ScratchDir dir_;  // removed after the working directory has moved back
};

}  // namespace ov::test
