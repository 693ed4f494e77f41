// The three run modes bound to the modules that carry them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "dashboard/entry_point.h"
#include "dashboard/service/service_environment.h"
#include "excel_export/export_context.h"
#include "platform/concurrency/thread_pool.h"
#include "platform/run_context.h"
#include "quality_checks/check_context.h"
#include "dashboard/report/run_report.h"

namespace ov {

// The modes of `run`, each recording what it did in `report`; the checks run
// in `checks` and both exports in `export_context`, both made for `run`.
RunModes make_run_modes(RunContext& run, quality_checks::CheckContext& checks,
                        const excel_export::ExportContext& export_context, ServiceEnvironment& services,
                        ThreadPool& subtasks_thread_pool, RunReport& report);

// The start of an unattended run: `summary_file` is replaced (atomically) by
// a record that says the run is in progress, so that a run that never ends
// its own way leaves no earlier run's success standing. A record that cannot
// be written is a warning on `run`'s console.
void record_run_start(const RunContext& run, const RunReport& report, const std::filesystem::path& summary_file);

// The end of a run: the summary on `run`'s console, and for unattended runs
// in `summary_file` too (written atomically). `log_file` is read to count its
// WARNING+ lines and group them by message pattern.
void report_run(const RunContext& run, const RunReport& report, const std::string& log_file,
                const std::optional<std::filesystem::path>& summary_file);

}  // namespace ov
