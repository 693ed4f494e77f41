// Keeping a template's view through the fill: the active sheet, each
// sheet's selection and scroll position are captured right after the
// template is opened and put back just before saving, so the output opens
// the way its template was laid out. Also the save-as, retried because an
// automation layer may refuse it right after bulk operations.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/engine.h"

namespace ov::excel_export {

struct SheetState {
  std::string selection = "A1";
  int scroll_row = 1;
  int scroll_col = 1;
};

struct WorkbookState {
  std::optional<std::string> active_sheet;
  std::vector<std::pair<std::string, SheetState>> sheets;  // tab order
};

// Only a failure to list the sheets or to read a sheet's name escapes.
WorkbookState capture_workbook_state(engine::Workbook& workbook, const std::string& workbook_context = "");

// Never throws. No state: a warning and nothing else.
void restore_workbook_state(engine::Workbook& workbook, const std::optional<WorkbookState>& state,
                            const std::string& workbook_context = "");

// Up to EXCEL_COM_MAX_RETRIES attempts; the last error is thrown.
void save_workbook_with_retry(engine::Workbook& workbook, const std::string& absolute_path);

}  // namespace ov::excel_export
