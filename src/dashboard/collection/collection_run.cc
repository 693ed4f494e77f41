#include "dashboard/collection/collection_run.h"

#include <malloc.h>

#include <chrono>
#include <memory>

#include <fmt/format.h>

#include "dashboard/collection/center_mapping.h"
#include "dashboard/collection/bar_format.h"
#include "dashboard/collection/elapsed_time.h"
#include "dashboard/collection/inclusion_sort.h"
#include "dashboard/collection/organizations.h"
#include "platform/concurrency/interruption.h"
#include "platform/error.h"
#include "platform/json/json_file.h"
#include "platform/log/log.h"
#include "platform/text/ascii.h"

namespace ov {
namespace {

using console::Style;

constexpr const char* COUNTERS_BAR_DESCRIPTION = "Fetching Organizations Counters";
constexpr const char* OVERALL_BAR_DESCRIPTION = "Overall Progress";

constexpr const char* INTERRUPTED_BEFORE_WRITING = "Collection interrupted: nothing was written.";
constexpr const char* INTERRUPTED_IN_CHECKS = "Quality checks interrupted: nothing was written.";
constexpr const char* INTERRUPTED_IN_EXPORT =
    "Excel export interrupted: the data files and the workbooks already finished are kept; nothing else was written.";

// The message of any error, including one that is not a std::exception.
std::string error_message(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

// What follows the CRITICAL line of a failed worker: the error's type and
// message, and the errors nested in it.
std::string worker_trace(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return error_trace(e, TraceNaming::ByType);
  } catch (...) {
    return "unknown error";
  }
}

console::BarOptions bar_options(const char* description, const char* unit, std::int64_t total) {
  return {console::left_aligned(description, BAR_DESCRIPTION_WIDTH), unit, total, 0, true, custom_bar_format};
}

void login_until_settled(const RunContext& run, StudyService& service, bool& go_on) {
  for (;;) {
    throw_if_interrupted(run.stop());
    LoginResult result = service.login();
    if (result == LoginResult::Error) continue;
    go_on = result == LoginResult::Success;
    return;
  }
}

// Step 7: the counters of every organization on their own pool, gathered in
// completion order. The first failure stops the pool and ends the run.
Json fetch_counters(const RunContext& run, StudyService& service, const Json& organizations, int threads) {
  console::Console& console = run.console();
  const std::stop_token& stop = run.stop();
  ThreadPool counter_pool(threads);
  CompletionQueue<Json> results(counter_pool);
  for (const auto& organization : organizations) {
    results.submit([&service, organization] { return get_organization_counters(service, organization); });
  }
  auto bar = console::open_progress_bar(
      console, bar_options(COUNTERS_BAR_DESCRIPTION, "orgs.", static_cast<std::int64_t>(organizations.size())));
  Json gathered = Json::array();
  try {
    for (std::size_t i = 0; i < organizations.size(); ++i) {
      gathered.push_back(results.next(stop));
      bar->advance();
    }
  } catch (...) {
    // Once the run is stopped, a task's error is the stop's doing, not a
    // failure of its own.
    if (stop.stop_requested()) {
      bar->abandon();
      counter_pool.shutdown(false, true);
      throw;  // leaving the pool waits for the running tasks, which stop at once
    }
    bar->close();
    console.print("");
    console.print(fmt::format("CRITICAL ERROR while fetching counters: {}", error_message(std::current_exception())),
                  Style::Critical);
    counter_pool.shutdown(false, true);
    throw;  // leaving the pool waits for the tasks already running
  }
  bar->close();
  return gathered;
}

void report_worker_failure(console::Console& console, const std::exception_ptr& error) {
  std::string message = error_message(error);
  std::string trace = worker_trace(error);
  log::critical(fmt::format("Arrêt dû à une exception critique dans un worker: {}", message), trace);
  console.print("");
  console.print("ERREUR CRITIQUE dans un thread de traitement, arrêt du processus:", Style::Critical);
  console.print(fmt::format("Exception: {}", message), Style::Critical);
  console.print("Traceback original du worker:");
  console.print_error_stream(trace);
  console.print("Signal d'arrêt envoyé au pool principal avec tentative d'annulation des tâches en attente...");
}

// Step 10: the organizations start largest first, and their patients go to
// whichever of the `threads` workers is free. The first failure stops the
// handing out of patients and ends the run.
CompactJsonList collect_inclusions(CollectionTools& tools, const Json& organizations, std::int64_t total_inclusions,
                                   int threads) {
  console::BarOptions options = bar_options(OVERALL_BAR_DESCRIPTION, "incl.", total_inclusions);
  // Its time estimate waits for the slowest organization bar.
  options.sums_other_bars = true;
  std::unique_ptr<console::ProgressBar> overall = console::open_progress_bar(tools.run.console(), options);
  tools.overall = overall.get();
  OrganizationsCollection collection(tools, organizations);
  {
    GroupRunner workers(threads, organizations.size(), collection.work());
    try {
      workers.wait(tools.run.stop());
    } catch (...) {
      // Once the run is stopped, a worker's error is the stop's doing, not
      // a failure of its own.
      if (tools.run.stop().stop_requested()) {
        overall->abandon();
        workers.cancel();
        throw;  // the records gathered so far are dropped with the run
      }
      overall->close();
      report_worker_failure(tools.run.console(), std::current_exception());
      workers.cancel();
      throw;  // leaving the runner waits for the patients being processed
    }
  }
  overall->close();
  return collection.take_records();
}

// Steps 11 and 12 with the phases inserted around them. Returns false when
// the quality phase ended the run before writing.
bool sort_check_write_export(const RunContext& run, CompactJsonList& inclusions, const Json& organizations,
                             const CollectionPhases& phases, const excel_export::ExportPhaseState& export_state,
                             const CollectionRunOptions& options, RunReport& report) {
  console::Console& console = run.console();
  {
    PhaseTimer timer(report, "checks");
    console.print("");
    console.print("");
    console.print("Sorting results...");
    const bool write = describing_interruption(INTERRUPTED_IN_CHECKS, [&] {
      sort_inclusions(inclusions);
      console.print("");
      bool go_on = phases.quality_checks(inclusions, organizations);
      throw_if_interrupted(run.stop());
      return go_on;
    });
    if (!write) {
      report.declined = true;
      return false;
    }
  }
  {
    PhaseTimer timer(report, "writing");
    console.print("Writing files...");
    // The inclusions first: when they cannot be written, the organizations
    // file is left as it was too.
    write_json_file(options.inclusions_file, inclusions);
    report.add_file_written(options.inclusions_file);
    write_json_file(options.organizations_file, organizations);
    report.add_file_written(options.organizations_file);
    console.print("✓ Data saved to JSON files", Style::Success);
    // The checks cannot see a patient written without its laboratory data.
    for (const auto& line : data_gap_lines(report.data_gaps)) console.print("⚠ " + line, Style::Warning);
    console.print("");
  }
  // The export reads the files back from disk; the run's own copy of the
  // records would only add to the memory of a large study meanwhile.
  inclusions = CompactJsonList();
  // The records were built on the worker threads, in their own malloc
  // arenas: without a trim the pages they left stay with the process while
  // the export builds its own copy.
  ::malloc_trim(0);
  PhaseTimer timer(report, "export");
  describing_interruption(INTERRUPTED_IN_EXPORT, [&] {
    phases.export_files(export_state);
    throw_if_interrupted(run.stop());
  });
  return true;
}

void report_writing_error(console::Console& console, const std::string& message) {
  std::string text = fmt::format("Error while writing json file : {}", message);
  log::critical(text);
  console.print(text, Style::Critical);
}

// The run's steps from the login to the elapsed-time line.
void run_steps(const RunContext& run, StudyService& service, ThreadPool& subtasks_thread_pool,
               const CollectionPhases& phases, const CollectionRunOptions& options, RunReport& report) {
  console::Console& console = run.console();
  // 1-3: login, thread count, mapping configuration.
  console.print("");
  bool logged_in = false;
  {
    PhaseTimer timer(report, "login");
    login_until_settled(run, service, logged_in);
  }
  if (!logged_in) return;
  std::optional<excel_export::ExportPhaseState> export_state;
  int threads = 0;
  {
    PhaseTimer timer(report, "configuration");
    console.print("");
    threads = ask_thread_count(console);
    console.print("");
    phases.load_mapping_configuration();
    console.print("");
    export_state = phases.export_configuration();
  }
  if (!export_state) {
    report.declined = true;
    return;
  }

  // 4-6: the organizations to process, with their centre names.
  console.print("");
  const auto start = std::chrono::steady_clock::now();
  Json organizations;
  std::int64_t total_inclusions = 0;
  {
    PhaseTimer timer(report, "organizations");
    organizations = exclude_organizations(service.get_all_organizations(), options.excluded_centers);
    console.print("");
    console.print("Mapping organizations to centers...");
    apply_center_mapping(console, organizations,
                         load_organization_center_mapping(console, options.center_mapping_file));

    // 7-9: counters, total, order.
    console.print("");
    organizations = fetch_counters(run, service, organizations, threads);
    console.print("");
    total_inclusions = total_inclusions_count(organizations);
    sort_organizations(organizations);
    console.print(fmt::format("{} Inclusions in {} Organizations...", total_inclusions, organizations.size()));
    console.print("");
  }
  report.centres = static_cast<std::int64_t>(organizations.size());

  // 10: every patient of every organization.
  CompactJsonList inclusions;
  DataGapCounter data_gaps;
  {
    PhaseTimer timer(report, "collection");
    CollectionTools tools{run, service, subtasks_thread_pool, phases.inclusion_mapper(), custom_bar_format,
                          options.inclusions_page_size};
    tools.data_gaps = &data_gaps;
    inclusions = collect_inclusions(tools, organizations, total_inclusions, threads);
  }
  report.patients = static_cast<std::int64_t>(inclusions.size());
  report.data_gaps = data_gaps.counts();

  // 11-12 and the phases around them, under the writing guard.
  try {
    if (!sort_check_write_export(run, inclusions, organizations, phases, *export_state, options, report)) {
      console.print("");
      console.print(elapsed_time_line(start));
      return;
    }
  } catch (const IoError& io_err) {
    report.error = true;
    report_writing_error(console, io_err.what());
  } catch (const std::exception& exc) {
    report.error = true;
    report_writing_error(console, exc.what());
  }

  // 13.
  console.print("");
  console.print(elapsed_time_line(start));
}

}  // namespace

std::optional<int> parse_thread_count(const std::string& answer) {
  if (answer.empty() || !all_ascii_digits(answer)) return std::nullopt;
  std::size_t first = answer.find_first_not_of('0');
  if (first == std::string::npos) return std::nullopt;  // zero
  std::string digits = answer.substr(first);
  if (digits.size() > 2) return std::nullopt;  // beyond 99, whatever its length
  int value = std::stoi(digits);
  if (value < 1 || value > MAX_THREADS) return std::nullopt;
  return value;
}

int ask_thread_count(console::Console& console) {
  auto answer = console.ask_text("Number of threads :", std::to_string(DEFAULT_THREAD_COUNT),
                                 [&console](const std::string& text) {
                                   if (parse_thread_count(text)) return true;
                                   console.print(fmt::format("⚠ Number of threads: a whole number from 1 to {}",
                                                             MAX_THREADS),
                                                 Style::Warning);
                                   return false;
                                 });
  if (!answer) throw ThreadCountError("No thread count given");
  auto threads = parse_thread_count(*answer);
  if (!threads) throw ThreadCountError(fmt::format("Invalid thread count: {}", *answer));
  return *threads;
}

void run_collection(const RunContext& run, StudyService& service, ThreadPool& subtasks_thread_pool,
                    const CollectionPhases& phases, const CollectionRunOptions& options, RunReport& report) {
  raising_stop_cause(run.run_stop(), [&] {
    describing_interruption(INTERRUPTED_BEFORE_WRITING,
                            [&] { run_steps(run, service, subtasks_thread_pool, phases, options, report); });
  });
}

void run_collection_on_services(RunContext& run, ServiceEnvironment& services, FailingCalls* failing_calls,
                                ThreadPool& subtasks_thread_pool, const CollectionPhases& phases,
                                const CollectionRunOptions& options, RunReport& report) {
  RemoteStudyService service(RetryContext{&run, &services, failing_calls});
  run_collection(run, service, subtasks_thread_pool, phases, options, report);
}

}  // namespace ov
