// The layout shared by every progress bar of a collection run, so that the
// counter bar, the overall bar and the organization bars stand aligned.
#pragma once

#include "platform/console/progress_bar.h"

namespace ov {

// The layout of every bar of a run, from the display widths.
extern const console::BarLayout custom_bar_format;

}  // namespace ov
