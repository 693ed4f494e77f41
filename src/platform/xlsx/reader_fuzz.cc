// libFuzzer entry point for the workbook reader (not built by default):
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address -I src \
//     src/platform/xlsx/reader_fuzz.cc $(ls src/platform/xlsx/*.cc | grep -v _test | grep -v _fuzz) \
//     -lzip -lpugixml -lfmt -o reader_fuzz
//   ./reader_fuzz -max_len=200000 src/platform/xlsx/testdata/
// Any exception other than XlsxError escapes and is reported as a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/xlsx/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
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
