/*
 * Holds the shared progress bar and its layout; advancing takes the lock and does nothing while no
 * bar is set.
 */
#include "dashboard/collection/collection_state.h"

#include "constants/constants.h"

namespace ov {

const console::BarLayout custom_bar_format{BAR_N_FMT_WIDTH, BAR_TOTAL_FMT_WIDTH, BAR_TIME_WIDTH, BAR_RATE_WIDTH};

std::shared_ptr<console::ProgressBar> global_pbar;
std::mutex _global_pbar_lock;

void advance_global_pbar() {
  std::lock_guard g(_global_pbar_lock);
  if (global_pbar) global_pbar->advance();
}

}  // namespace ov
