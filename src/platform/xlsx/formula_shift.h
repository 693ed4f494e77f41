// Moving a formula to another cell: every relative part of its A1
// references is shifted by the move, as a spreadsheet does when a formula is
// copied (and as shared formulas are expanded to each cell of their range).
//
// Handled: cell references (B3, $B3, B$3, $B$3), ranges (A1:C4), whole
// columns (A:C) and rows (2:5), sheet-qualified references (Sheet1!A1,
// 'My sheet'!A1). Left untouched: absolute parts, text in double quotes,
// structured references in brackets (Table1[Col]), function and defined
// names, numbers and error literals. A reference shifted off the sheet
// becomes #REF!.
#pragma once

#include <string>
#include <string_view>

namespace ov::xlsx {

// The formula text (with or without its leading "=") with references moved
// by `row_offset` rows and `col_offset` columns.
std::string shift_formula(std::string_view formula, int row_offset, int col_offset);

}  // namespace ov::xlsx
