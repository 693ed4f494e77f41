// The three run modes bound to the modules that carry them.
#pragma once

#include "dashboard/entry_point.h"
#include "platform/concurrency/thread_pool.h"
#include "platform/console/console.h"

namespace ov {

// Start-up of the modules: hands the console to the quality-check and export
// modules and builds the progress-bar layout.
void prepare_modules(console::Console& console);

RunModes make_run_modes(console::Console& console, ThreadPool& subtasks_thread_pool);

}  // namespace ov
