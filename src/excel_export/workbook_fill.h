// Filling one opened workbook: for each sheet definition, a Variable cell
// (a defined name on one cell receives an evaluated template text) or a
// table fill (a table or named range holding one template row is stretched
// over as many rows as there are records and filled down from the template
// row, the mapped columns taking the records' values, so unmapped columns
// keep the template's formulas). The filled rows are generated from the
// records while the workbook is saved: the fill shares the records with the
// save.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "excel_export/row_selection.h"
#include "excel_export/template_text.h"
#include "platform/engine/engine.h"
#include "platform/json/value.h"

namespace ov::excel_export {

// A target whose rows would cover another table of its sheet: filling it
// would leave overlapping tables or a table whose header no longer names its
// columns, which Excel repairs by dropping tables. The workbook fails rather
// than being saved so.
struct TargetCannotGrow : Error {
  explicit TargetCannotGrow(const std::string& message) : Error(ErrorKind::Configuration, message) {}
};

// How the handling of one sheet definition's target ended.
enum class TargetEnd {
  Handled,     // the target was found and written (its data may still not all have gone in)
  NotHandled,  // the target, its column mapping or its text could not be used
};

// What became of one sheet definition. `not_filled` says why its data did
// not go in (or went in without the target covering it), empty when they
// did or when the row asked for nothing to fill. A target not filled leaves
// its template content and the workbook is saved all the same; its WARNING
// or ERROR lines are logged where it failed.
struct TargetResult {
  TargetEnd end = TargetEnd::NotHandled;
  std::string not_filled;
};

// Handles one sheet definition: a Variable cell from the template
// variables, a table from the record source of its kind. Errors of the
// record selection, malformed Variable texts and TargetCannotGrow are not
// caught here: they fail the workbook.
TargetResult process_sheet(engine::Document& document, const SheetSpec& sheet, const ExportSources& sources,
                           const TemplateVariables& template_variables, const std::string& workbook_context);

// The cell value written for a record value (absent: an empty cell).
engine::CellValue to_cell_value(const std::optional<Json>& value);

}  // namespace ov::excel_export
