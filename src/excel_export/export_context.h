// What the export needs of the program that runs it, all of it the run's:
// the console it prints to, the run's stop, the folder output workbooks go
// to, and the wait between save attempts. The program makes one at start-up
// and passes it to each entry point.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/console/console.h"
#include "platform/run_context.h"

namespace ov::excel_export {

struct ExportContext {
  explicit ExportContext(const RunContext& run_context) : run(run_context) {}

  // Not owned; it outlives the context.
  const RunContext& run;

  void say(std::string_view text, console::Style style = console::Style::Plain) const;
  // The wait before a save is tried again: the workbook being saved is
  // finished whatever the stop, so it never cuts the wait short.
  void wait(double seconds) const;
};

}  // namespace ov::excel_export
