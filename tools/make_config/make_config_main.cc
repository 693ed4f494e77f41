// ov_make_config: regenerates the delivered configuration workbooks.
//   ov_make_config CONFIG_DIR DEMO_DIR
// (`make config` runs it with the repository's config/ and tools/demo/).
#include <chrono>
#include <cstdio>
#include <exception>

#include "make_config.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s CONFIG_DIR DEMO_DIR\n", argv[0]);
    return 2;
  }
  try {
    const auto start = std::chrono::steady_clock::now();
    for (const auto& path : ov::make_config::write_all(argv[1], argv[2])) std::printf("wrote %s\n", path.c_str());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("generated in %.2f s\n", took.count());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ov_make_config: %s\n", e.what());
    return 1;
  }
}
