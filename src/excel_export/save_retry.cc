/*
 * Saves a workbook in a loop that returns on success and rethrows the last error once the attempts
 * are used up, logging every try and pausing through the context in between.
 */
#include "excel_export/save_retry.h"

#include <fmt/format.h>

#include "platform/error.h"
#include "platform/log/log.h"

namespace ov::excel_export {

void save_workbook_with_retry(const ExportContext& context, engine::Document& workbook,
                              const std::string& absolute_path) {
  for (int attempt = 1;; ++attempt) {
    log::info(fmt::format("SaveAs attempt {}/{}: {}", attempt, EXCEL_COM_MAX_RETRIES, absolute_path));
    try {
      workbook.save(absolute_path);
      log::info(fmt::format("SaveAs succeeded on attempt {}", attempt));
      return;
    } catch (const std::exception& e) {
      std::string text = fmt::format("SaveAs failed on attempt {}: {}: {}", attempt, error_type(e), e.what());
      // Tested before the wait, so three attempts have two pauses.
      if (attempt >= EXCEL_COM_MAX_RETRIES) {
        log::error(fmt::format("{} - All {} retry attempts exhausted", text, EXCEL_COM_MAX_RETRIES));
        // A bare throw keeps the exception's own type, which `throw e` would slice.
        throw;
      }
      log::warning(fmt::format("{} - Retrying in {}s...", text, EXCEL_COM_RETRY_DELAY));
      context.wait(EXCEL_COM_RETRY_DELAY);
    }
  }
}

}  // namespace ov::excel_export
