// Process-wide state of the export: the console it prints to, the output
// folder (the working directory when the program started), the host that
// finds or starts the spreadsheet application, and the pause used between
// retries (replaceable so that tests do not wait).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/console/console.h"
#include "platform/engine/engine.h"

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

// The application host; the in-process engine unless replaced.
engine::ApplicationHost& application_host();
void set_application_host(std::unique_ptr<engine::ApplicationHost> host);

// Blocks the driver thread for `seconds` (retry delays).
void pause_for(double seconds);
void set_pause_function(std::function<void(double)> pause);

}  // namespace ov::excel_export
