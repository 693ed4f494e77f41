#include "dashboard/run_modes.h"

#include <fmt/format.h>

#include "dashboard/collection/collection_run.h"
#include "dashboard/mapping/mapping_config.h"
#include "dashboard/service/service_environment.h"
#include "excel_export/excel_export.h"
#include "platform/concurrency/interruption.h"
#include "platform/json/json_file.h"
#include "platform/log/log.h"
#include "quality_checks/quality_checks.h"
#include "constants/config_path.h"

namespace ov {
namespace {

constexpr const char* INTERRUPTED_EXPORT =
    "Excel export interrupted: the workbooks already finished are kept; nothing else was written.";

}  // namespace

RunModes make_run_modes(RunContext& run, quality_checks::CheckContext& checks,
                        const excel_export::ExportContext& export_context, ServiceEnvironment& services,
                        ThreadPool& subtasks_thread_pool, RunReport& report) {
  RunModes modes;
  modes.check_only = [&checks, &report](const std::vector<std::string>& args) {
    PhaseTimer timer(report, "checks");
    quality_checks::record_check_result(report, quality_checks::run_check_only_mode(checks, args));
  };
  modes.excel_only = [&run, &report, &export_context] {
    MappingConfiguration mapping;
    {
      PhaseTimer timer(report, "configuration");
      mapping = read_mapping_configuration(run.console(), get_config_path());
    }
    PhaseTimer timer(report, "export");
    auto outcome = describing_interruption(INTERRUPTED_EXPORT, [&] {
      return excel_export::export_excel_only(export_context, std::nullopt, std::nullopt,
                                             inclusions_mapping_rows(mapping.inclusions), mapping.organizations);
    });
    report.declined = outcome.end == excel_export::ExportEnd::Aborted;
    record_export_outcome(report, outcome.end, outcome.workbooks);
  };
  modes.collection = [&run, &checks, &export_context, &services, &subtasks_thread_pool, &report] {
    run_standard_collection(run, checks, export_context, services, subtasks_thread_pool, report);
  };
  return modes;
}

void record_run_start(const RunContext& run, const RunReport& report, const std::filesystem::path& summary_file) {
  try {
    write_json_file(summary_file, start_record_json(report));
  } catch (const IoError& e) {
    std::string message = fmt::format("Could not write the run record: {}", e.what());
    log::warning(message);
    run.console().print("⚠ " + message, console::Style::Warning);
  }
}

void report_run(const RunContext& run, const RunReport& report, const std::string& log_file,
                const std::optional<std::filesystem::path>& summary_file) {
  console::Console& console = run.console();
  LogDigest log;
  try {
    log = digest_log(read_text_file(log_file));
  } catch (const IoError&) {
    // No log to count: the summary says 0.
  }
  console.print("");
  auto lines = summary_lines(report, log);
  for (std::size_t i = 0; i < lines.size(); ++i)
    console.print(lines[i], i == 0 ? console::Style::Banner : console::Style::Plain);
  if (!summary_file) return;
  try {
    write_json_file(*summary_file, summary_json(report, log));
  } catch (const IoError& e) {
    std::string message = fmt::format("Could not write the run summary: {}", e.what());
    log::warning(message);
    console.print("⚠ " + message, console::Style::Warning);
  }
}

}  // namespace ov
