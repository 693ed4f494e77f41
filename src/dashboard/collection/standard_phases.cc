// The real phases of the collection run and the run as the program starts
// it. Kept apart from the run itself so that the run's tests link without
// the quality-check and export modules.
#include <memory>

#include "dashboard/collection/collection_run.h"
#include "dashboard/mapping/field_mapping.h"
#include "dashboard/mapping/mapping_config.h"
#include "dashboard/service/failing_calls.h"
#include "quality_checks/quality_checks.h"
#include "constants/config_path.h"

namespace ov {

CollectionPhases standard_collection_phases(const RunContext& run, quality_checks::CheckContext& checks,
                                            const excel_export::ExportContext& export_context, RunReport& report) {
  CollectionPhases phases;
  // Read by the first phase, before any worker starts; only read afterwards.
  auto mapping_configuration = std::make_shared<MappingConfiguration>();
  phases.load_mapping_configuration = [&run, mapping_configuration] {
    *mapping_configuration = read_mapping_configuration(run.console(), get_config_path());
  };
  phases.inclusion_mapper = [mapping_configuration] {
    CompiledMapping mapping = compile_mapping(mapping_configuration->inclusions);
    return InclusionMapper([mapping](Json& output, const Json& inclusion_data, const Json* record,
                                     const Json* request, const Json* questionnaires, const Json* six_month_visit) {
      process_inclusions_mapping(output, inclusion_data, record, request, questionnaires, six_month_visit, mapping);
    });
  };
  phases.export_configuration = [&export_context, mapping_configuration] {
    return excel_export::run_export_configuration_phase(
        export_context, inclusions_mapping_rows(mapping_configuration->inclusions), mapping_configuration->organizations);
  };
  phases.quality_checks = [&checks, &report](const CompactJsonList& inclusions, const Json& organizations) {
    auto outcome = quality_checks::run_collection_quality_phase(checks, inclusions, organizations);
    quality_checks::record_check_result(report, outcome.checks);
    return outcome.write;
  };
  phases.export_files = [&report, &export_context, mapping_configuration](const excel_export::ExportPhaseState& state) {
    auto outcome = excel_export::run_export_phase(export_context, state,
                                                  inclusions_mapping_rows(mapping_configuration->inclusions),
                                                  mapping_configuration->organizations);
    record_export_outcome(report, outcome.end, outcome.workbooks);
  };
  return phases;
}

namespace {

// The export as the run's report tells it: one skipped or declined did not
// run, one that could not load its data files or escaped its guard failed.
RunReport::Export export_result_of(excel_export::ExportEnd end) {
  using excel_export::ExportEnd;
  switch (end) {
    case ExportEnd::Ran: return RunReport::Export::Ran;
    case ExportEnd::Skipped:
    case ExportEnd::Aborted: return RunReport::Export::NotRun;
    case ExportEnd::DataFilesUnreadable:
    case ExportEnd::Failed: break;
  }
  return RunReport::Export::Failed;
}

}  // namespace

void record_export_outcome(RunReport& report, excel_export::ExportEnd end, const excel_export::ExportOutcome& workbooks) {
  report.workbooks_created = workbooks.created;
  report.workbooks_failed = workbooks.failed;
  for (const auto& target : workbooks.targets_not_filled)
    report.targets_not_filled.push_back({target.workbook, target.target, target.reason});
  report.export_result = export_result_of(end);
}

void run_standard_collection(RunContext& run, quality_checks::CheckContext& checks,
                             const excel_export::ExportContext& export_context, ServiceEnvironment& services,
                             ThreadPool& subtasks_thread_pool, RunReport& report) {
  FailingCalls failing_calls(run.console());
  CollectionRunOptions options;
  options.excluded_centers = services.settings().RC_ORVANEL_EXCLUDED_CENTERS;
  run_collection_on_services(run, services, &failing_calls, subtasks_thread_pool,
                             standard_collection_phases(run, checks, export_context, report), options, report);
}

}  // namespace ov
