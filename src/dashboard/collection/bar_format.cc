/*
 * Passes the counter, total, time and rate widths in that order.
 */
#include "dashboard/collection/bar_format.h"

namespace ov {

const console::BarLayout custom_bar_format{BAR_N_FMT_WIDTH, BAR_TOTAL_FMT_WIDTH, BAR_TIME_WIDTH, BAR_RATE_WIDTH};

}  // namespace ov
