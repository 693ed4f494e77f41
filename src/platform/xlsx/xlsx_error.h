// The one error type of the .xlsx layer: every failure to open, unpack or
// parse a workbook. The message names the file it concerns.
#pragma once

#include <stdexcept>

namespace ov::xlsx {

struct XlsxError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace ov::xlsx
