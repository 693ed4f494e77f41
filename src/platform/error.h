// The program's error vocabulary: what kind of failure an error is, one
// error type that carries its kind beside the exact message the operator
// reads, and the one way an error is written out as a trace in the log.
//
// A caller that must tell failures apart catches the class derived for the
// kind it handles; anything that only reports an error reads its kind and
// message here.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace ov {

enum class ErrorKind {
  Unclassified,        // none of the kinds below: a fault nobody foresaw ("Error")
  Io,                  // a data file or an output could not be read, written or replaced ("IoError")
  FileSystem,          // the file system refused an operation on a path ("FileSystemError")
  Workbook,            // a .xlsx package could not be opened, unpacked or parsed ("XlsxError")
  Engine,              // the workbook engine refused an operation; its own type names it
  Selection,           // a malformed filter, sort key or replacement list ("SelectionError")
  UnorderedComparison, // two values that have no order between them ("UnorderedComparisonError")
  MissingVariable,     // a template text names a variable that does not exist ("MissingVariableError")
  TemplateFormat,      // a template text's placeholder or format is malformed ("TemplateFormatError")
  Configuration,       // the configuration, a template, the settings or the set-up cannot be used ("ConfigurationError")
  Service,             // a study service could not be reached, refused, or answered what cannot be used ("ServiceError")
  Cancelled,           // the work stopped before it was done: the operator's choice, no answer, a dropped task ("CancelledError")
  Unsupported,         // what the program knowingly does not compute rather than guess ("UnsupportedError")
  OutOfMemory,         // an allocation failed ("OutOfMemoryError")
  OutOfRange,          // a position past the end of a list or text ("OutOfRangeError")
  InvalidArgument,     // a value a function cannot take ("InvalidArgumentError")
};

// The name that log lines give the kind: "{error type}" in a message.
const char* error_kind_name(ErrorKind kind);

// An error of a known kind whose message is the operator's exact text.
class Error : public std::runtime_error {
 public:
  Error(ErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  ErrorKind kind() const noexcept { return kind_; }
  // The kind's name; a layer whose errors name themselves more finely (the
  // engine's) gives its own.
  virtual std::string type_name() const { return error_kind_name(kind_); }

 private:
  ErrorKind kind_;
};

// The kind of any error: an Error's own, the standard library's by its
// class, Unclassified for the rest.
ErrorKind error_kind(const std::exception& e);

// The "{error type}" of a message: the name of the error's kind.
std::string error_type(const std::exception& e);

// How a trace names each error: by its kind (what the export's log lines
// show) or by its C++ type (what the program-level traces show, for the
// developer who reads a crash).
enum class TraceNaming { ByKind, ByType };

// "{name}: {message}" for the error, then "\nCaused by: {name}: {message}"
// for each error nested in it; every message stays on its own line.
std::string error_trace(const std::exception& e, TraceNaming naming = TraceNaming::ByKind);

}  // namespace ov
