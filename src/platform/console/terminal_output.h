// The one lock that every writer to the process's standard output takes
// (console lines, prompts, the spinner, progress bars), so that a line from
// one thread never cuts into the escape sequences of another.
#pragma once

#include <mutex>

namespace ov::console {

std::mutex& terminal_output_lock();

// Width of the terminal on standard output, in columns (80 when unknown).
int terminal_columns();
// Its height, in rows (24 when unknown).
int terminal_rows();

// True when NO_COLOR is set (to anything): no colours, no animation.
bool no_color_requested();

}  // namespace ov::console
