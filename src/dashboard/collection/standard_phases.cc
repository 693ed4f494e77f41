// The real phases of the collection run and the run as the program starts
// it. Kept apart from the run itself so that the run's tests link without
// the quality-check and export modules.
#include "constants/settings.h"
#include "dashboard/collection/collection_run.h"
#include "dashboard/mapping/field_mapping.h"
#include "dashboard/mapping/mapping_config.h"
#include "quality_checks/quality_checks.h"

namespace ov {

CollectionPhases standard_collection_phases(console::Console& console) {
  CollectionPhases phases;
  phases.load_mapping_configuration = [&console] {
    load_inclusions_mapping_config(console);
    load_organizations_mapping_config(console);
  };
  phases.inclusion_mapper = [] {
    CompiledMapping mapping = compile_mapping(inclusions_mapping_config());
    return InclusionMapper([mapping](Json& output, const Json& inclusion_data, const Json* record,
                                     const Json* request, const Json* questionnaires, const Json* six_month_visit) {
      process_inclusions_mapping(output, inclusion_data, record, request, questionnaires, six_month_visit, mapping);
    });
  };
  phases.export_configuration = [] {
    return excel_export::run_export_configuration_phase(inclusions_mapping_config(), organizations_mapping_config());
  };
  phases.quality_checks = [](const Json& inclusions, const Json& organizations) {
    return quality_checks::run_collection_quality_phase(inclusions, organizations);
  };
  phases.export_files = [](const excel_export::ExportPhaseState& state) {
    excel_export::run_export_phase(state, inclusions_mapping_config(), organizations_mapping_config());
  };
  return phases;
}

void run_collection(console::Console& console, ThreadPool& subtasks_thread_pool) {
  RemoteStudyService service;
  CollectionRunOptions options;
  options.excluded_centers = settings().RC_ORVANEL_EXCLUDED_CENTERS;
  run_collection(console, service, subtasks_thread_pool, standard_collection_phases(console), options);
}

}  // namespace ov
