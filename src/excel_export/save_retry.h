// Saving a filled workbook: the output file may be locked by another program
// (open in a spreadsheet application, scanned, synchronised) for a moment,
// so the save is tried up to EXCEL_COM_MAX_RETRIES times,
// EXCEL_COM_RETRY_DELAY seconds apart.
#pragma once

#include <string>

#include "excel_export/export_context.h"
#include "platform/engine/engine.h"

namespace ov::excel_export {

inline constexpr int EXCEL_COM_MAX_RETRIES = 3;
inline constexpr double EXCEL_COM_RETRY_DELAY = 0.5;

// The last attempt's error is thrown; a failed attempt leaves any file at
// the path as it was.
void save_workbook_with_retry(const ExportContext& context, engine::Document& workbook,
                              const std::string& absolute_path);

}  // namespace ov::excel_export
