#include "platform/error.h"

#include <cxxabi.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <typeinfo>

#include "platform/text/visible_text.h"

namespace ov {

const char* error_kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Unclassified: return "Error";
    case ErrorKind::Io: return "IoError";
    case ErrorKind::FileSystem: return "FileSystemError";
    case ErrorKind::Workbook: return "XlsxError";
    case ErrorKind::Engine: return "EngineError";
    case ErrorKind::Selection: return "SelectionError";
    case ErrorKind::UnorderedComparison: return "UnorderedComparisonError";
    case ErrorKind::MissingVariable: return "MissingVariableError";
    case ErrorKind::TemplateFormat: return "TemplateFormatError";
    case ErrorKind::Configuration: return "ConfigurationError";
    case ErrorKind::Service: return "ServiceError";
    case ErrorKind::Cancelled: return "CancelledError";
    case ErrorKind::Unsupported: return "UnsupportedError";
    case ErrorKind::OutOfMemory: return "OutOfMemoryError";
    case ErrorKind::OutOfRange: return "OutOfRangeError";
    case ErrorKind::InvalidArgument: return "InvalidArgumentError";
  }
  return "Error";
}

namespace {

template <class Thrown>
bool is_a(const std::exception& e) {
  return dynamic_cast<const Thrown*>(&e) != nullptr;
}

const Error* as_error(const std::exception& e) { return dynamic_cast<const Error*>(&e); }

// The standard library's errors that have a kind of their own, by the class
// the library throws; none of them derives from another.
struct StandardError {
  bool (*matches)(const std::exception&);
  ErrorKind kind;
};
constexpr StandardError kStandardErrors[] = {
    {is_a<std::filesystem::filesystem_error>, ErrorKind::FileSystem},
    {is_a<std::bad_alloc>, ErrorKind::OutOfMemory},
    {is_a<std::out_of_range>, ErrorKind::OutOfRange},
    {is_a<std::invalid_argument>, ErrorKind::InvalidArgument},
};

}  // namespace

ErrorKind error_kind(const std::exception& e) {
  if (const Error* error = as_error(e)) return error->kind();
  for (const StandardError& standard : kStandardErrors)
    if (standard.matches(e)) return standard.kind;
  return ErrorKind::Unclassified;
}

std::string error_type(const std::exception& e) {
  if (const Error* error = as_error(e)) return error->type_name();
  return error_kind_name(error_kind(e));
}

namespace {

std::string cpp_type_name(const std::exception& e) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status),
                                                   std::free);
  return status == 0 && demangled ? demangled.get() : typeid(e).name();
}

}  // namespace

std::string error_trace(const std::exception& e, TraceNaming naming) {
  std::string trace = naming == TraceNaming::ByKind ? error_type(e) : cpp_type_name(e);
  trace.append(": ").append(visible_line(e.what()));  // the message stays on its line
  try {
    std::rethrow_if_nested(e);
  } catch (const std::exception& inner) {
    trace += "\nCaused by: " + error_trace(inner, naming);
  } catch (...) {
  }
  return trace;
}

}  // namespace ov
