// The export's application host, kept apart from the rest of the process
// state so that only code that drives the application links the engine.
#include "excel_export/export_runtime.h"

namespace ov::excel_export {
namespace {

std::unique_ptr<engine::ApplicationHost> g_host;

}  // namespace

engine::ApplicationHost& application_host() {
  if (!g_host) g_host = engine::create_application_host();
  return *g_host;
}

void set_application_host(std::unique_ptr<engine::ApplicationHost> host) { g_host = std::move(host); }

}  // namespace ov::excel_export
