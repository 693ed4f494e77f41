/*
 * Prepares working folders and runs a program in them as a child process with its three standard
 * streams on pipes. The parent feeds the input and collects both outputs in one poll loop until
 * the outputs close or the deadline passes, then reaps the child and turns its status into an exit
 * code. A caller makes the folder first, since the child changes into it before the program
 * starts.
 */
#include "program_runner.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/json/json_file.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ov::test {

std::filesystem::path fresh_folder(const std::string& name) {
  // ctest runs tests of one suite in parallel processes: the process id keeps
  // their folders apart.
  auto dir = std::filesystem::path(OV_BINARY_DIR) / "e2e_tmp" / (name + "_" + std::to_string(getpid()));
  // Cases that loop over one name get the same path each time, so whatever the previous case left
  // there has to go first.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

RunResult run_program(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                      const std::string& input, const std::map<std::string, std::string>& env,
                      int timeout_seconds) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // The child must drop its own copy of the input pipe's write end, or it would never see end of
    // input.
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
    // 127 marks a child that never became the program. _exit skips the exit handlers and stream
    // buffers copied from the test process.
    if (chdir(cwd.c_str()) != 0) _exit(127);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    setenv("NO_COLOR", "1", 1);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // execv does not search PATH, and a relative program path would be resolved against cwd,
    // because chdir came first.
    execv(argv[0], argv.data());
    _exit(127);
  }
  // While the parent held a write end of the output pipes, read would never report their end and
  // the loop would run to the deadline.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  // A program that exits without reading all its input makes write fail with EPIPE instead of
  // killing the test process.
  signal(SIGPIPE, SIG_IGN);
  std::size_t written = 0;
  if (input.empty()) close(in_pipe[1]);
  int in_fd = input.empty() ? -1 : in_pipe[1];
  // A blocking write of a long input could stall here while the child is itself stalled on a full
  // output pipe.
  if (in_fd >= 0) fcntl(in_fd, F_SETFL, O_NONBLOCK);
  RunResult result;
  const int bound = std::min(timeout_seconds, PROGRAM_RUN_BOUND_SECONDS);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(bound);
  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    pollfd fds[3];
    int n = 0;
    if (out_open) fds[n++] = {out_pipe[0], POLLIN, 0};
    if (err_open) fds[n++] = {err_pipe[0], POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      result.timed_out = true;
      break;
    }
    // The 200 ms limit brings the loop back to the deadline check even when the child is silent.
    if (poll(fds, static_cast<nfds_t>(n), 200) <= 0) continue;
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_fd) {
        ssize_t w = write(in_fd, input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        if (w < 0 || written == input.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      char buf[8192];
      ssize_t r = read(fds[i].fd, buf, sizeof buf);
      bool is_out = fds[i].fd == out_pipe[0];
      if (r <= 0) {
        (is_out ? out_open : err_open) = false;
        continue;
      }
      (is_out ? result.out : result.err).append(buf, static_cast<std::size_t>(r));
    }
  }
  if (in_fd >= 0) close(in_fd);
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A signal death maps to 128 plus its number, so a run killed by SIGKILL (9) at the deadline
  // gives 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (result.timed_out) {
    ADD_FAILURE() << args.front() << " did not end within " << bound << " s and was killed; it printed:\n"
                  << result.out << result.err;
  }
  return result;
}

std::filesystem::path prepare_run_folder(const std::string& name, const StudyServer& server, const std::string& password) {
  auto dir = fresh_folder(name);
  std::filesystem::create_directory_symlink(std::filesystem::path(OV_SOURCE_DIR) / "config", dir / "config");
  Json settings = Json::object();
  settings["IAM_URL"] = server.address("iam");
  settings["RC_URL"] = server.address("rc");
  settings["GDD_URL"] = server.address("gdd");
  settings["RC_APP_ID"] = server.options().app_id;
  settings["RC_ORVANEL_PROTOCOL_ID"] = "orvanel-2023-01";
  settings["RC_ORVANEL_EXCLUDED_CENTERS"] = Json::array();
  settings["DEFAULT_USER_NAME"] = server.options().user;
  settings["DEFAULT_PASSWORD"] = password;
  settings["CA_BUNDLE"] = server.ca_bundle().string();
  write_json_file(dir / "ov_dashboard_settings.json", settings);
  return dir;
}

}  // namespace ov::test
