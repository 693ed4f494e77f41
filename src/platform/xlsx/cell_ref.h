// A1-style cell and range references: "B3", "$B$3", "A1:D10",
// "Sheet1!$A$1", "'My sheet'!A1:B2". Column letters run from A (1) to XFD
// (16384), rows from 1 to 1048576. Pure functions; parsing returns nothing
// for text that is not a reference.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ov::xlsx {

inline constexpr int kMaxColumn = 16384;
inline constexpr int kMaxRow = 1048576;

struct A1Ref {
  int row = 1;
  int col = 1;
  bool abs_row = false;
  bool abs_col = false;

  bool operator==(const A1Ref&) const = default;
};

struct RangeRef {
  std::string sheet;  // empty when the reference names no sheet
  A1Ref first;
  A1Ref last;  // equal to `first` for a single cell

  int width() const { return last.col - first.col + 1; }
  int height() const { return last.row - first.row + 1; }
  bool operator==(const RangeRef&) const = default;
};

// "A" -> 1, "XFD" -> 16384; case-insensitive. Nothing for other text or
// columns past XFD.
std::optional<int> column_number(std::string_view letters);
// 1 -> "A". Requires 1 <= column <= kMaxColumn (else std::out_of_range).
std::string column_letters(int column);

// "B3", "$B$3", "b$3". Nothing for anything else (including sheet prefixes).
std::optional<A1Ref> parse_cell_ref(std::string_view text);
// A cell or a range, with an optional sheet prefix ("Sheet1!" or
// "'It''s mine'!"). The corners are put in order (top-left first).
std::optional<RangeRef> parse_range_ref(std::string_view text);

// "B3" / "$B$3" as the markers say.
std::string format_cell_ref(const A1Ref& ref);
// "$B$3" whatever the markers.
std::string format_absolute(const A1Ref& ref);
// "$A$1:$D$10", or "$A$1" for a single cell; sheet-qualified when the range
// names a sheet ("'My sheet'!$A$1:$D$10").
std::string format_range_absolute(const RangeRef& range);
// The sheet name as a reference prefix needs it: quoted (with "'" doubled)
// unless it is a plain word that cannot be mistaken for a cell reference.
std::string quote_sheet_name(std::string_view name);

}  // namespace ov::xlsx
