// The ov_dashboard program: everything happens in run_program.
#include "dashboard/entry_point.h"

int main(int argc, char** argv) { return ov::run_program(argc, argv); }
