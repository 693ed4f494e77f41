// The export configuration: sheets Excel_Workbooks (one row per workbook to
// produce) and Excel_Sheets (one row per fill of a target) of the
// configuration workbook, read with formulas as written, checked row by row,
// and validated against the template files. Only the .xlsx reader is used:
// validation works without the spreadsheet application.
//
// Row-level problems are returned as messages, never printed: the caller
// decides what the operator sees.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "excel_export/excel_export.h"
#include "excel_export/export_spec.h"
#include "platform/json/value.h"
#include "platform/xlsx/cell_ref.h"
#include "platform/xlsx/reader.h"

namespace ov::excel_export {

// The export sheets' names in the configuration workbook.
inline constexpr const char* EXCEL_WORKBOOKS_TABLE_NAME = "Excel_Workbooks";
inline constexpr const char* EXCEL_SHEETS_TABLE_NAME = "Excel_Sheets";

struct LoadedExportConfig {
  std::optional<std::vector<WorkbookSpec>> workbooks;
  std::optional<std::vector<SheetSpec>> sheets;
  ConfigVerdict verdict = ConfigVerdict::Usable;  // critical when any row or sheet could not be read
  std::vector<std::string> error_messages;
};

// Reads the export sheets of the configuration workbook in the configuration
// folder; a missing or unreadable workbook is also reported on `console`
// when there is one.
LoadedExportConfig load_excel_export_config(console::Console* console);
LoadedExportConfig load_excel_export_config_from(const std::string& config_folder, console::Console* console = nullptr);

struct ValidationOutcome {
  ConfigVerdict verdict = ConfigVerdict::Usable;  // critical when any target does not fit its template
  std::vector<std::string> messages;
};

// Checks every sheet definition's target against its workbook's template:
// present, of the right shape, wide enough for its column mapping.
ValidationOutcome validate_excel_config(const std::optional<ExportConfig>& excel_config,
                                        const std::vector<Json>& inclusions_mapping_config,
                                        const std::vector<Json>& organizations_mapping_config);
ValidationOutcome validate_excel_config_in(const std::string& config_folder, const ExportConfig& excel_config,
                                           const std::vector<Json>& inclusions_mapping_config,
                                           const std::vector<Json>& organizations_mapping_config);

// Sheet and cells of a defined name or a table of a template (the table's
// header and totals rows left out: a table without a data row has a height
// of 0 or less); no value when the name cannot be resolved.
struct RangeDimensions {
  std::string sheet;
  xlsx::CellRange cells;
};
std::optional<RangeDimensions> get_named_range_dimensions(const xlsx::Workbook& workbook,
                                                          const std::string& range_name);

}  // namespace ov::excel_export
