// libFuzzer entry point for the workbook reader and the package check.
// `make test-fuzz` (part of `make test`) builds it with clang under
// AddressSanitizer and UndefinedBehaviorSanitizer and runs it for a fixed
// time from the test workbooks; by hand:
//   make test-fuzz FUZZ_SECONDS=600
// Any exception other than XlsxError escapes and is reported as a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/xlsx/package_check.h"
#include "platform/xlsx/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    ov::xlsx::check_package_references(
        ov::xlsx::ZipPackage::open_bytes(std::string(reinterpret_cast<const char*>(data), size), "fuzz.xlsx"));
  } catch (const ov::xlsx::XlsxError&) {
  }
  try {
    auto book = ov::xlsx::Workbook::open_bytes(std::string(reinterpret_cast<const char*>(data), size), "fuzz.xlsx");
    book.defined_names();
    for (const std::string& sheet : book.sheet_names()) {
      try {
        book.read_sheet(sheet, ov::xlsx::ReadMode::Values);
        book.read_sheet(sheet, ov::xlsx::ReadMode::Stored);
        book.tables(sheet);
      } catch (const ov::xlsx::XlsxError&) {
      }
    }
  } catch (const ov::xlsx::XlsxError&) {
  }
  return 0;
}
