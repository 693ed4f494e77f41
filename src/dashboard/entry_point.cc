#include "dashboard/entry_point.h"

#include "constants/constants.h"
#include "platform/log/log.h"

namespace ov {

int run_program(int, char**) {
  log::open(LOG_FILE_NAME);
  return 0;
}

}  // namespace ov
