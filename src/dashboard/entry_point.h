// The program's entry: start-up, mode choice, the top-level guard and the
// closing prompt.
#pragma once

namespace ov {

int run_program(int argc, char** argv);

}  // namespace ov
