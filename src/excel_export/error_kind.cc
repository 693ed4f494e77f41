#include "excel_export/error_kind.h"

#include <filesystem>
#include <new>

#include "excel_export/row_selection.h"
#include "excel_export/template_text.h"
#include "platform/engine/engine.h"
#include "platform/json/json_file.h"
#include "platform/text/visible_text.h"
#include "platform/xlsx/xlsx_error.h"

namespace ov::excel_export {

std::string error_kind(const std::exception& e) {
  if (auto* engine_error = dynamic_cast<const engine::EngineError*>(&e)) return engine_error->type();
  if (dynamic_cast<const UnorderedComparisonError*>(&e)) return "UnorderedComparisonError";
  if (dynamic_cast<const SelectionError*>(&e)) return "SelectionError";
  if (dynamic_cast<const MissingVariableError*>(&e)) return "MissingVariableError";
  if (dynamic_cast<const TemplateFormatError*>(&e)) return "TemplateFormatError";
  if (dynamic_cast<const xlsx::XlsxError*>(&e)) return "XlsxError";
  if (dynamic_cast<const IoError*>(&e)) return "IOError";
  if (dynamic_cast<const std::filesystem::filesystem_error*>(&e)) return "OSError";
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "MemoryError";
  if (dynamic_cast<const std::out_of_range*>(&e)) return "IndexError";
  if (dynamic_cast<const std::invalid_argument*>(&e)) return "ValueError";
  return "RuntimeError";
}

std::string error_trace(const std::exception& e) {
  std::string trace = error_kind(e);
  trace.append(": ").append(visible_line(e.what()));  // the message stays on its line
  return trace;
}

}  // namespace ov::excel_export
