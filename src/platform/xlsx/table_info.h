// A table of a sheet (Excel's ListObject) as its table part declares it:
// what the workbook reader lists for the export's configuration check, and
// what the engine lists of a template it fills.
#pragma once

#include <optional>
#include <string>

#include "platform/xlsx/cell_ref.h"

namespace ov::xlsx {

struct TableInfo {
  std::string name;          // the name formulas use (displayName; name when there is none)
  std::string ref;           // the cells it covers, header and totals rows included: "A1:D5"
  int header_row_count = 1;  // 0 or 1 (an absent attribute: 1)
  int totals_row_count = 0;  // 0 or 1: its last row is a totals row

  // The block of cells `ref` names; nothing when it names none. The reader
  // gives `ref` as the file stores it, unchecked; the engine's tables were
  // checked when the template was opened and always name one.
  std::optional<CellRange> range() const { return parse_cell_range(ref); }
};

}  // namespace ov::xlsx
