// Process-wide state of the collection: the layout shared by every progress
// bar and the overall bar that all organization workers advance.
#pragma once

#include <memory>
#include <mutex>

#include "platform/console/progress_bar.h"

namespace ov {

// The layout of every bar of a run, from the display widths.
extern const console::BarLayout custom_bar_format;

// The overall bar while organizations are processed; set when it opens and
// left set after it closes. Advanced only under _global_pbar_lock.
extern std::shared_ptr<console::ProgressBar> global_pbar;
extern std::mutex _global_pbar_lock;

// Advances global_pbar by one, if there is one, under its lock.
void advance_global_pbar();

}  // namespace ov
