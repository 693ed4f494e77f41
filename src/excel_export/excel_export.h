// The Excel export: produces every workbook that the export sheets of the
// configuration workbook describe, from the two JSON data files on disk, by
// filling copies of the templates through the workbook engine.
//
// Entry points for the program, each given the export context that the
// program made at start-up (the run's console, stop and output folder):
//   - export_excel_only, the whole Excel-only mode (after the mapping
//     configuration has been loaded);
//   - the two phases of the collection run: the export-configuration phase
//     right after the mapping configuration has been loaded (it may end the
//     run), and the export phase right after both JSON files were written.
//
// Everything runs on the driver thread; nothing here takes a lock.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "excel_export/export_context.h"
#include "excel_export/export_spec.h"
#include "excel_export/row_selection.h"
#include "platform/console/console.h"
#include "platform/json/compact_json_list.h"
#include "platform/json/value.h"

namespace ov::excel_export {

// What loading and validating the export configuration found.
enum class ConfigVerdict {
  Usable,    // the configuration can run as it is (it may be empty: nothing to export)
  Critical,  // critical errors: the operator decides whether the run goes on
};

// Loads and validates the export configuration against the templates.
struct PreparedExport {
  std::optional<ExportConfig> config;
  ConfigVerdict verdict = ConfigVerdict::Usable;
  std::vector<std::string> messages;
};
PreparedExport prepare_excel_export(const ExportContext& context, const std::vector<Json>& inclusions_mapping_config,
                                    const std::vector<Json>& organizations_mapping_config);

// A target of a saved workbook that did not receive its data.
struct UnfilledTarget {
  std::string workbook;  // output file name
  std::string target;
  std::string reason;
};

// What became of the workbooks of one export, taken together.
enum class WorkbooksSaved {
  All,     // every workbook was saved (some may hold targets not filled, listed apart)
  NotAll,  // at least one workbook failed
};

// Produces every configured workbook; a workbook saved with targets not
// filled counts as saved, not as failed.
struct ExportOutcome {
  WorkbooksSaved saved() const { return failures == 0 ? WorkbooksSaved::All : WorkbooksSaved::NotAll; }
  int failures = 0;
  std::vector<std::string> created;  // absolute paths of the saved workbooks
  std::vector<std::string> failed;   // output file names (workbook ids when no name was made)
  std::vector<UnfilledTarget> targets_not_filled;  // in the saved workbooks, in order
};
// A stop of the run lets the workbook being produced finish (its file is
// saved whole or not at all) and raises Interrupted before the next one.
ExportOutcome export_to_excel(const ExportContext& context, const ExportSources& sources,
                              const std::optional<ExportConfig>& config);

// How an export phase ended, before what became of each workbook.
enum class ExportEnd {
  Ran,                  // the workbooks were produced: each one's result is in the outcome
  Skipped,              // the export was not enabled, or had no configuration to run
  Aborted,              // critical configuration errors, and the operator chose not to go on
  DataFilesUnreadable,  // a data file could not be used: nothing was exported
  Failed,               // no configuration could be loaded, or an error escaped the export
};

// How the Excel-only mode ended.
struct ExcelOnlyOutcome {
  ExportEnd end = ExportEnd::Ran;
  ExportOutcome workbooks;
};

// The Excel-only mode: validates, asks the operator about critical errors,
// reads both data files and exports. An absent file name falls back to the
// standard data file name.
ExcelOnlyOutcome export_excel_only(const ExportContext& context, const std::optional<std::string>& inclusions_file_name,
                       const std::optional<std::string>& organizations_file_name,
                       const std::vector<Json>& inclusions_mapping_config,
                       const std::vector<Json>& organizations_mapping_config);

// The export at the end of a collection run, from the files just written.
struct NormalExportOutcome {
  ExportEnd end = ExportEnd::Skipped;
  std::string error_message;  // empty when skipped or when every workbook was saved
  ExportOutcome workbooks;
};
NormalExportOutcome run_normal_mode_export(const ExportContext& context, bool export_enabled, const std::optional<ExportConfig>& config,
                                           const std::vector<Json>& inclusions_mapping_config,
                                           const std::vector<Json>& organizations_mapping_config);

// --- The two phases of the collection run --------------------------------

struct ExportPhaseState {
  std::optional<ExportConfig> excel_export_config;
  bool excel_export_enabled = false;
};

// Export-configuration phase: prints the banner, prepares the export and, on
// critical errors, asks whether to go on (the export is then disabled).
// Returns no value when the operator stopped the run ("Aborted by user"
// already printed); the caller then ends the run.
std::optional<ExportPhaseState> run_export_configuration_phase(
    const ExportContext& context, const std::vector<Json>& inclusions_mapping_config, const std::vector<Json>& organizations_mapping_config);

// Export phase: runs the export of the written files when it is enabled.
// Errors are reported on the console and in the log, not raised, except
// what escapes the guard of the export itself (none in normal operation).
NormalExportOutcome run_export_phase(const ExportContext& context, const ExportPhaseState& state, const std::vector<Json>& inclusions_mapping_config,
                                     const std::vector<Json>& organizations_mapping_config);

}  // namespace ov::excel_export
