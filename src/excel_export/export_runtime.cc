#include "excel_export/export_runtime.h"

#include <chrono>
#include <thread>

namespace ov::excel_export {
namespace {

std::filesystem::path initial_working_directory() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return ec ? std::filesystem::path(".") : cwd;
}

console::Console* g_console = nullptr;
// Fixed when the program starts, before anything can change directory.
std::filesystem::path g_output_folder = initial_working_directory();
std::function<void(double)> g_pause;

}  // namespace

console::Console* export_console() { return g_console; }
void set_export_console(console::Console* console) { g_console = console; }

void say(std::string_view text, console::Style style) {
  if (g_console) g_console->print(text, style);
}

const std::filesystem::path& excel_output_folder() { return g_output_folder; }
void set_excel_output_folder(const std::filesystem::path& folder) { g_output_folder = folder; }

void pause_for(double seconds) {
  if (g_pause) {
    g_pause(seconds);
    return;
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}
void set_pause_function(std::function<void(double)> pause) { g_pause = std::move(pause); }

}  // namespace ov::excel_export
