// What the export needs of the program that runs it: the console it prints
// to, the folder output workbooks go to, and the wait between save attempts.
// The program makes one at start-up and passes it to each entry point.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "platform/console/console.h"

namespace ov::excel_export {

struct ExportContext {
  console::Console* console = nullptr;  // nullptr: the export prints nothing
  std::filesystem::path output_folder;  // where output workbooks are written
  std::function<void(double)> pause;    // blocks for that many seconds; a real sleep when empty

  // Output to the working directory of the moment it is made.
  static ExportContext in_working_directory(console::Console* console);

  // Prints one line when there is a console.
  void say(std::string_view text, console::Style style = console::Style::Plain) const;
  void wait(double seconds) const;
};

}  // namespace ov::excel_export
