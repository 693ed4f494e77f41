#include "excel_export/export_context.h"

#include <chrono>
#include <thread>

namespace ov::excel_export {

ExportContext ExportContext::in_working_directory(console::Console* console) {
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  return ExportContext{console, ec ? std::filesystem::path(".") : cwd, nullptr};
}

void ExportContext::say(std::string_view text, console::Style style) const {
  if (console) console->print(text, style);
}

void ExportContext::wait(double seconds) const {
  if (pause) {
    pause(seconds);
    return;
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace ov::excel_export
