// A cell as a JSON value, the way configuration sheets hand their cells to
// the program: empty -> null, text -> string, whole number -> integer,
// fractional number -> floating point, boolean -> bool, date-time -> its
// text "YYYY-MM-DD HH:MM:SS", error -> its text ("#N/A"). A formula read as
// stored is its text ("=A1*2").
#pragma once

#include "platform/json/value.h"
#include "platform/xlsx/reader.h"

namespace ov::xlsx {

Json cell_to_json(const Cell& cell);

}  // namespace ov::xlsx
