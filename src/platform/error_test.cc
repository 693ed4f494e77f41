#include "platform/error.h"

#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <gtest/gtest.h>

namespace ov {
namespace {

struct NamedFiner : Error {
  NamedFiner() : Error(ErrorKind::Engine, "refused") {}
  std::string type_name() const override { return "NotFoundError"; }
};

// The log names each kind after the kind itself.
TEST(ErrorKinds, EachKindIsNamedAfterItself) {
  const std::pair<ErrorKind, const char*> names[] = {
      {ErrorKind::Unclassified, "Error"},
      {ErrorKind::Io, "IoError"},
      {ErrorKind::FileSystem, "FileSystemError"},
      {ErrorKind::Workbook, "XlsxError"},
      {ErrorKind::Engine, "EngineError"},
      {ErrorKind::Selection, "SelectionError"},
      {ErrorKind::UnorderedComparison, "UnorderedComparisonError"},
      {ErrorKind::MissingVariable, "MissingVariableError"},
      {ErrorKind::TemplateFormat, "TemplateFormatError"},
      {ErrorKind::Configuration, "ConfigurationError"},
      {ErrorKind::Service, "ServiceError"},
      {ErrorKind::Cancelled, "CancelledError"},
      {ErrorKind::Unsupported, "UnsupportedError"},
      {ErrorKind::OutOfMemory, "OutOfMemoryError"},
      {ErrorKind::OutOfRange, "OutOfRangeError"},
      {ErrorKind::InvalidArgument, "InvalidArgumentError"},
  };
  for (const auto& [kind, name] : names) {
    EXPECT_STREQ(error_kind_name(kind), name);
    EXPECT_EQ(error_type(Error(kind, "x")), name);
  }
}

TEST(ErrorKinds, OursByTheirKindTheLibrarysByTheirClass) {
  const std::filesystem::filesystem_error refused("copy", std::make_error_code(std::errc::permission_denied));
  struct Case {
    const std::exception& error;
    ErrorKind kind;
    const char* type;
  } cases[] = {
      {Error(ErrorKind::Io, "x"), ErrorKind::Io, "IoError"},
      {Error(ErrorKind::Service, "x"), ErrorKind::Service, "ServiceError"},
      {NamedFiner(), ErrorKind::Engine, "NotFoundError"},
      {refused, ErrorKind::FileSystem, "FileSystemError"},
      {std::bad_alloc(), ErrorKind::OutOfMemory, "OutOfMemoryError"},
      {std::bad_array_new_length(), ErrorKind::OutOfMemory, "OutOfMemoryError"},
      {std::out_of_range("x"), ErrorKind::OutOfRange, "OutOfRangeError"},
      {std::invalid_argument("x"), ErrorKind::InvalidArgument, "InvalidArgumentError"},
      {std::runtime_error("x"), ErrorKind::Unclassified, "Error"},
      {std::logic_error("x"), ErrorKind::Unclassified, "Error"},
      {std::system_error(std::make_error_code(std::errc::io_error)), ErrorKind::Unclassified, "Error"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_kind(c.error), c.kind) << c.type;
    EXPECT_EQ(error_type(c.error), c.type);
  }
}

TEST(ErrorTrace, NamesEachErrorOfTheChainOnItsLine) {
  EXPECT_EQ(error_trace(Error(ErrorKind::Selection, "Invalid sort key: 5")), "SelectionError: Invalid sort key: 5");
  // A message's line breaks cannot start lines of their own in the log.
  EXPECT_EQ(error_trace(std::runtime_error("two\nlines")), "Error: two\\nlines");
  try {
    try {
      throw Error(ErrorKind::Io, "disk full");
    } catch (...) {
      std::throw_with_nested(std::runtime_error("save failed"));
    }
  } catch (const std::exception& e) {
    EXPECT_EQ(error_trace(e), "Error: save failed\nCaused by: IoError: disk full");
    const std::string by_type = error_trace(e, TraceNaming::ByType);
    EXPECT_NE(by_type.find("save failed\nCaused by: ov::Error: disk full"), std::string::npos) << by_type;
  }
}

}  // namespace
}  // namespace ov
