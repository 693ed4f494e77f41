// Runs a program on a pseudo-terminal of a given size, as an operator would
// in a real terminal: the program sees a terminal on its standard input and
// output (raw-mode prompts, progress bars, Ctrl-C through the line
// discipline). The test types keys, waits for text, and reads everything the
// program wrote.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ov::test {

class PtySession {
 public:
  // The program sees TERM=xterm and LANG=C.UTF-8 unless `env` says
  // otherwise; an empty value in `env` unsets the variable.
  PtySession(const std::vector<std::string>& args, const std::filesystem::path& cwd, int columns, int rows,
             const std::map<std::string, std::string>& env = {});
  ~PtySession();  // kills the program if it still runs
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Waits until the output written after `from` contains `text`; false
  // after `timeout_seconds`. Returns the position after the text otherwise.
  bool wait_for(std::string_view text, double timeout_seconds, std::size_t from = 0);
  // Types `keys` (Ctrl-C is "\x03", Enter "\r").
  void type(std::string_view keys);
  // Sends `signal` to the program, as a scheduler or a closed terminal would.
  void send_signal(int signal) const;
  pid_t pid() const { return pid_; }
  // Waits for the program's end and gives its exit status (-1 on time-out).
  int wait_exit(double timeout_seconds);
  // Whether the terminal is back in its normal mode: echo and line editing.
  bool terminal_in_normal_mode() const;

  const std::string& output() const { return output_; }

 private:
  void read_available(int wait_ms);

  int master_ = -1;
  pid_t pid_ = -1;
  int exit_status_ = -1;
  std::string output_;
};

}  // namespace ov::test
