#include "excel_export/export_context.h"

namespace ov::excel_export {

void ExportContext::say(std::string_view text, console::Style style) const { run.console().print(text, style); }

void ExportContext::wait(double seconds) const { run.pause_through_stop(seconds); }

}  // namespace ov::excel_export
