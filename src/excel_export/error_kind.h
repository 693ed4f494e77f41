// The kind name of an error as the export's messages show it ("{kind}:
// {message}"): the engine's own kinds (FileNotFoundError, IOError, ...), the
// export's error types, or the general kinds of the standard library.
#pragma once

#include <exception>
#include <string>

namespace ov::excel_export {

std::string error_kind(const std::exception& e);

// The text logged as an error's trace: its kind and message.
std::string error_trace(const std::exception& e);

}  // namespace ov::excel_export
