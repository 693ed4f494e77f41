// Process-wide state of the export: the console it prints to, the output
// folder (the working directory when the program started), and the pause
// used between save attempts (replaceable so that tests do not wait).
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "platform/console/console.h"

namespace ov::excel_export {

// The console, or nullptr before set_dependencies: the export then prints
// nothing.
console::Console* export_console();
void set_export_console(console::Console* console);

// Prints one line when a console has been handed over.
void say(std::string_view text, console::Style style = console::Style::Plain);

// Where output workbooks are written: the working directory at start-up.
const std::filesystem::path& excel_output_folder();
void set_excel_output_folder(const std::filesystem::path& folder);

// Blocks the driver thread for `seconds` (retry delays).
void pause_for(double seconds);
void set_pause_function(std::function<void(double)> pause);

}  // namespace ov::excel_export
