// Runs a program in a working folder with a given standard input and
// captures what it prints, for the end-to-end tests.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace ov::e2e {

struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs `args` (program first) in `cwd` with `input` on standard input and
// `env` added to the environment. Standard input and output are pipes, so
// the program runs in line mode without colours.
RunResult run_program(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                      const std::string& input, const std::map<std::string, std::string>& env = {},
                      int timeout_seconds = 120);

// A fresh empty folder under the build tree's temporary area.
std::filesystem::path fresh_folder(const std::string& name);

}  // namespace ov::e2e
