#include "dashboard/run_modes.h"

#include "dashboard/collection/collection_run.h"
#include "dashboard/mapping/mapping_config.h"
#include "dashboard/service/service_environment.h"
#include "excel_export/excel_export.h"
#include "quality_checks/quality_checks.h"

namespace ov {

void prepare_modules(console::Console& console) {
  set_service_console(console);
  quality_checks::set_dependencies(console);
  excel_export::set_dependencies(console);
}

RunModes make_run_modes(console::Console& console, ThreadPool& subtasks_thread_pool) {
  RunModes modes;
  modes.check_only = [](const std::vector<std::string>& args) { quality_checks::run_check_only_mode(args); };
  modes.excel_only = [&console] {
    load_inclusions_mapping_config(console);
    load_organizations_mapping_config(console);
    excel_export::export_excel_only(std::nullopt, std::nullopt, inclusions_mapping_config(),
                                    organizations_mapping_config());
  };
  modes.collection = [&console, &subtasks_thread_pool] { run_collection(console, subtasks_thread_pool); };
  return modes;
}

}  // namespace ov
