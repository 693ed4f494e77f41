// The layout shared by every progress bar of a collection run, so that the
// counter bar, the overall bar and the organization bars stand aligned.
#pragma once

#include "platform/console/progress_bar.h"

namespace ov {

// Widths, in characters, of the counter, the total, each time and the rate.
inline constexpr int BAR_N_FMT_WIDTH = 4;
inline constexpr int BAR_TOTAL_FMT_WIDTH = 4;
inline constexpr int BAR_TIME_WIDTH = 8;
inline constexpr int BAR_RATE_WIDTH = 10;

// The run's bars have their descriptions padded to BAR_DESCRIPTION_WIDTH; an
// organization's bar shows at most BAR_ORGANIZATION_NAME_WIDTH characters of
// its name.
inline constexpr int BAR_DESCRIPTION_WIDTH = 52;
inline constexpr int BAR_ORGANIZATION_NAME_WIDTH = 40;

// The layout of every bar of a run, from the display widths.
extern const console::BarLayout custom_bar_format;

}  // namespace ov
