// Runs a program in a working folder with a given standard input and
// captures what it prints, for the end-to-end tests.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "study_server_fixture.h"

namespace ov::test {

struct RunResult {
  int exit_code = -1;
  bool timed_out = false;
  std::string out;
  std::string err;
};

// No run of the program in these tests may take longer: a run that hangs
// (a pool waiting for a task that died, a loop on a broken answer) is killed
// and fails the test instead of holding up the whole suite.
constexpr int PROGRAM_RUN_BOUND_SECONDS = 120;

// Runs `args` (program first) in `cwd` with `input` on standard input and
// `env` added to the environment. Standard input and output are pipes, so
// the program runs in line mode without colours. A run still going after
// `timeout_seconds` (at most the bound above) is killed and recorded as a
// test failure.
RunResult run_program(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                      const std::string& input, const std::map<std::string, std::string>& env = {},
                      int timeout_seconds = PROGRAM_RUN_BOUND_SECONDS);

// A fresh empty folder under the build tree's temporary area.
std::filesystem::path fresh_folder(const std::string& name);

// A fresh working folder for the program with the delivered configuration
// and settings that point at `server`, with the login defaults (user and
// `password`) so that Enter answers every prompt.
std::filesystem::path prepare_run_folder(const std::string& name, const StudyServer& server,
                                         const std::string& password);

}  // namespace ov::test
