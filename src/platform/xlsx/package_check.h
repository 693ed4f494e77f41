// Checking that a workbook package's internal references lead somewhere
// before it is filled and before a filled copy is put in place. Excel
// "repairs" (drops parts of) a file whose cells name a shared string or a
// cell format that does not exist, whose relationships point at missing
// parts, whose sheets or defined names name nothing, or whose tables have
// no valid range; other readers, this project's among them, refuse it.
//
// Sheets are streamed: the check holds one window of a sheet's XML, never
// its cells.
#pragma once

#include "platform/xlsx/xlsx_error.h"
#include "platform/xlsx/zip_package.h"

namespace ov::xlsx {

enum class CheckDepth {
  Structure,          // relationships, sheets, defined names, tables: the small parts only
  StructureAndCells,  // and every cell's shared string and cell format: every sheet streamed
};

// Throws XlsxError naming the file and the first dangling reference found.
void check_package_references(const ZipPackage& package, CheckDepth depth = CheckDepth::StructureAndCells);

}  // namespace ov::xlsx
