#include "platform/console/terminal_output.h"

#include <cstdlib>
#include <sys/ioctl.h>
#include <unistd.h>

namespace ov::console {

std::mutex& terminal_output_lock() {
  static std::mutex lock;
  return lock;
}

int terminal_columns() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

int terminal_rows() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) return size.ws_row;
  return 24;
}

bool no_color_requested() { return std::getenv("NO_COLOR") != nullptr; }

}  // namespace ov::console
