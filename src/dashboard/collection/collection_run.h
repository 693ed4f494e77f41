// The collection run, the program's default mode: login, thread count,
// mapping configuration, organizations with their centre names and counters,
// every patient of every organization in parallel, the sort, the checks, the
// two JSON files and the export.
//
// The phases that other parts of the program own (mapping configuration,
// export configuration, quality checks, export) are passed in, so that the
// run can be exercised with fakes; standard_collection_phases() gives the
// real ones.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "constants/constants.h"
#include "dashboard/collection/center_mapping.h"
#include "dashboard/collection/inclusion_processing.h"
#include "dashboard/collection/study_service.h"
#include "dashboard/service/service_environment.h"
#include "excel_export/excel_export.h"
#include "platform/concurrency/thread_pool.h"
#include "platform/console/console.h"
#include "platform/json/compact_json_list.h"
#include "platform/json/value.h"
#include "platform/run_context.h"
#include "quality_checks/check_context.h"
#include "dashboard/report/run_report.h"

namespace ov {

class FailingCalls;

// The operator chooses how many threads fetch the organizations' counters and
// patients: 1 to MAX_THREADS, DEFAULT_THREAD_COUNT when the prompt is taken
// as it stands. The laboratory requests run in a pool of their own, of
// SUBTASKS_POOL_THREADS threads whatever the operator chose.
inline constexpr int MAX_THREADS = 40;
inline constexpr int DEFAULT_THREAD_COUNT = 12;
inline constexpr int SUBTASKS_POOL_THREADS = 40;

// Inclusions asked for in one page of an organization's search.
inline constexpr int INCLUSIONS_PAGE_SIZE = 1000;

// The thread-count prompt was left without an answer.
struct ThreadCountError : Error {
  explicit ThreadCountError(const std::string& message) : Error(ErrorKind::Cancelled, message) {}
};

struct CollectionPhases {
  // Loads both mapping configurations (errors end the run).
  std::function<void()> load_mapping_configuration;
  // The field mapping for the loaded configuration.
  std::function<InclusionMapper()> inclusion_mapper;
  // Export-configuration phase; no value ends the run.
  std::function<std::optional<excel_export::ExportPhaseState>()> export_configuration;
  // Quality-check phase with the backup; false ends the run before writing.
  std::function<bool(const CompactJsonList& sorted_inclusions, const Json& sorted_organizations)> quality_checks;
  // Export of the files just written.
  std::function<void(const excel_export::ExportPhaseState&)> export_files;
};

// The real phases of `run`, bound to the process-wide mapping configuration,
// to the run's quality-check context and to its export context; the checks'
// verdict and the workbooks made go into `report`.
CollectionPhases standard_collection_phases(const RunContext& run, quality_checks::CheckContext& checks,
                                            const excel_export::ExportContext& export_context, RunReport& report);

// Puts what an export phase made, and whether it failed as a whole, into the
// run's report.
void record_export_outcome(RunReport& report, excel_export::ExportEnd end, const excel_export::ExportOutcome& workbooks);

struct CollectionRunOptions {
  std::vector<std::string> excluded_centers;  // organization ids left out
  std::filesystem::path center_mapping_file = ORG_CENTER_MAPPING_FILE_NAME;
  std::filesystem::path inclusions_file = INCLUSIONS_FILE_NAME;
  std::filesystem::path organizations_file = ORGANIZATIONS_FILE_NAME;
  int inclusions_page_size = INCLUSIONS_PAGE_SIZE;
};

// The thread count typed by the operator: decimal digits only, 1 to
// MAX_THREADS. Nothing for any other text.
std::optional<int> parse_thread_count(const std::string& answer);

// Asks "Number of threads :" (pre-filled with 12) until the answer is valid.
// Throws ThreadCountError when the prompt gets no answer.
int ask_thread_count(console::Console& console);

// The whole run, on the console of `run` and within its stop. Errors that
// end it (configuration, organization list, counters, workers) leave it for
// the top-level guard; errors from the sort onwards are reported here and the
// run ends with the elapsed-time line. `report` gets the time of each phase,
// the numbers of centres and patients, the files written, and whether the
// run was declined or failed to write. Once the run's stop is requested, the
// run stops where it stands: pools are cancelled and nothing more is
// written. An interrupt leaves it as Interrupted, saying which phase it
// stopped; an error that stopped the run (the operator's choice to stop one
// failing call) leaves it as that error.
void run_collection(const RunContext& run, StudyService& service, ThreadPool& subtasks_thread_pool,
                    const CollectionPhases& phases, const CollectionRunOptions& options, RunReport& report);

// The run against the real services of `services`: the operator's choice to
// stop one failing call ends the whole run as the interrupt does. Calls
// waiting between attempts show in `failing_calls` (nullptr: nowhere).
void run_collection_on_services(RunContext& run, ServiceEnvironment& services, FailingCalls* failing_calls,
                                ThreadPool& subtasks_thread_pool, const CollectionPhases& phases,
                                const CollectionRunOptions& options, RunReport& report);

// The collection mode as the program starts it: the real services and
// phases, the excluded centres of the settings, the files in the working
// directory.
void run_standard_collection(RunContext& run, quality_checks::CheckContext& checks,
                             const excel_export::ExportContext& export_context, ServiceEnvironment& services,
                             ThreadPool& subtasks_thread_pool, RunReport& report);

}  // namespace ov
