// Small helpers over libxlsxwriter for the configuration generator: a cell
// value that is a text, a number or nothing, and a writer that puts a header
// row and data rows into a worksheet, so that the tables of the configuration
// read like the sheets they produce.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include <xlsxwriter.h>

namespace ov::make_config {

// Nothing (an empty cell), a text, or a number.
using CellValue = std::variant<std::monostate, std::string, double>;
using Row = std::vector<CellValue>;

inline CellValue text(std::string s) { return CellValue(std::move(s)); }
inline CellValue number(double n) { return CellValue(n); }
inline CellValue none() { return CellValue(); }

// Writes one cell; an empty text and monostate leave the cell empty.
void write_cell(lxw_worksheet* sheet, int row, int col, const CellValue& value, lxw_format* format = nullptr);

// Writes the header at row 0 (in `header_format`) and every row below it.
void write_table(lxw_worksheet* sheet, const std::vector<std::string>& header, const std::vector<Row>& rows,
                 lxw_format* header_format);

// Fails loudly: a generator that writes half a workbook must not pass.
void check(lxw_error error, const char* what);

// Document properties fixed once for all generated files, creation time
// included, so that regenerating gives the same parts.
void set_fixed_properties(lxw_workbook* workbook, const char* title, const char* subject);

}  // namespace ov::make_config
