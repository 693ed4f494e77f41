/*
 * Starts a program on a pseudo-terminal and drives it from the test's side, with the master
 * descriptor serving as keyboard and screen at once. What the program writes collects in output_,
 * which grows only through read_available; wait_for and wait_exit call that in a loop, so output
 * arrives only while one of them runs. exit_status_ stays -1 until wait_exit has reaped the child,
 * and the destructor goes by it to tell whether a kill is still due.
 */
#include "pty_session.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace ov::test {

PtySession::PtySession(const std::vector<std::string>& args, const std::filesystem::path& cwd, int columns, int rows,
                       const std::map<std::string, std::string>& env) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ < 0) throw std::runtime_error("forkpty failed");
  if (pid_ == 0) {
    // Only the child runs this branch. It leaves through _exit, which skips the exit handlers and
    // stdio buffers copied from the test process.
    if (chdir(cwd.c_str()) != 0) _exit(127);
    // A terminal as most operators have it, unless the test says otherwise
    // (an empty value unsets the variable).
    setenv("TERM", "xterm", 1);
    setenv("LANG", "C.UTF-8", 1);
    for (const auto& [k, v] : env) {
      if (v.empty()) unsetenv(k.c_str());
      else setenv(k.c_str(), v.c_str(), 1);
    }
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execv needs the closing null, and takes argv[0] as a path without searching PATH.
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
}

PtySession::~PtySession() {
  // A reaped pid may already belong to another process, so it must not be signalled again.
  if (pid_ > 0 && exit_status_ < 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

void PtySession::read_available(int wait_ms) {
  pollfd fd{master_, POLLIN, 0};
  if (poll(&fd, 1, wait_ms) <= 0) return;
  char buffer[8192];
  ssize_t n = read(master_, buffer, sizeof buffer);
  if (n > 0) output_.append(buffer, static_cast<std::size_t>(n));
}

bool PtySession::wait_for(std::string_view text, double timeout_seconds, std::size_t from) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
  while (output_.find(text, from) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    read_available(50);
  }
  return true;
}

void PtySession::type(std::string_view keys) {
  if (write(master_, keys.data(), keys.size()) < 0) throw std::runtime_error("cannot type on the terminal");
}

void PtySession::send_signal(int signal) const {
  if (kill(pid_, signal) != 0) throw std::runtime_error("cannot signal the program");
}

int PtySession::wait_exit(double timeout_seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
  while (exit_status_ < 0) {
    // Reading before each waitpid keeps the terminal's buffer draining; a program blocked on a
    // full one could never exit.
    read_available(50);
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // A death by signal becomes 128 + its number, as in a shell: SIGTERM, 15, gives 143.
      exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) return -1;
  }
  for (int i = 0; i < 5; ++i) read_available(10);  // what was still in transit
  return exit_status_;
}

bool PtySession::terminal_in_normal_mode() const {
  termios modes{};
  if (tcgetattr(master_, &modes) != 0) return false;
  return (modes.c_lflag & ECHO) && (modes.c_lflag & ICANON);
}

}  // namespace ov::test
