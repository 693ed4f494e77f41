// Reading .xlsx workbooks (Office Open XML spreadsheets): sheets in tab order,
// typed cells as computed values or as stored (formula text), the used area,
// workbook-level defined names and the tables of each sheet.
//
// Every failure is an XlsxError whose message names the file. Whatever the
// bytes of the file, reading never crashes: decompressed sizes are capped and
// external XML entities are never resolved.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/xlsx/table_info.h"
#include "platform/xlsx/xlsx_error.h"

namespace ov::xlsx {

enum class CellType {
  Empty,     // no cell, or a cell without value
  Text,      // shared string, inline string or rich text (runs joined)
  Whole,     // a number stored without '.', 'e' or 'E' ("2", "-17")
  Fraction,  // any other number ("2.5", "2.0", "1E-3"): the stored text decides
  Boolean,
  DateTime,  // a number whose format is a date or time format
  Error,     // an error value, text holds it ("#N/A")
  Duration,  // a number whose format counts elapsed time ("[h]:mm:ss"): text "H:MM:SS", hours past 24 kept
};

struct Cell {
  CellType type = CellType::Empty;
  std::string text;        // Text, Error; DateTime as "YYYY-MM-DD HH:MM:SS"; Duration as "255:10:10";
                           // formula text with "=" when read as stored
  std::int64_t whole = 0;  // Whole
  double number = 0;       // Fraction; DateTime as the serial day number, in the 1900 system (a 1904
                           // workbook's serials are moved by 1462 days); Duration in days
  bool boolean = false;    // Boolean
  bool is_formula = false; // read as stored and the cell holds a formula (type Text, text "=...")

  bool empty() const { return type == CellType::Empty; }
};

enum class ReadMode {
  Values,  // a formula cell gives its last computed (cached) value
  Stored,  // a formula cell gives its formula text with a leading "="
};

// One cell that a sheet holds, with its column (from 1).
struct RowCell {
  int col = 0;
  Cell cell;
};

// A row that holds at least one cell, its cells in column order.
struct SheetRow {
  int number = 0;  // from 1
  std::vector<RowCell> cells;

  // The cell at that column; an Empty cell where the row holds none.
  const Cell& at(int col) const;
  // True when no cell of the row holds a value.
  bool all_empty() const;
};

// A sheet's cells as they are present: only the rows that hold a cell, in
// row order, each with only its cells. A sheet used up to XFD1048576 by one
// stray value costs that one cell, not the rectangle. The used area counts
// the cells that hold a value or a formula; a cell that only carries
// formatting does not extend it. More than 10 million cells present are
// refused.
struct SheetData {
  std::string name;
  int max_row = 0;  // last row that holds a cell (0 when the sheet is empty)
  int max_col = 0;  // last column that holds a cell
  std::vector<SheetRow> rows;

  // The row with that number; nullptr when it holds no cell.
  const SheetRow* row(int number) const;
  // The cell at (row, col), both from 1; an Empty cell where there is none.
  const Cell& at(int row, int col) const;
};

struct DefinedName {
  std::string name;
  std::string refers_to;  // reference text as stored, e.g. "Sheet1!$A$2:$D$10"
};

class Workbook {
 public:
  // Opens and indexes the workbook. Throws XlsxError (missing file, not a
  // zip, a missing or malformed part).
  static Workbook open(const std::string& path);
  // The same over the bytes of a workbook file; `label` stands for the file
  // name in error messages.
  static Workbook open_bytes(std::string bytes, const std::string& label);

  Workbook(Workbook&&) noexcept;
  Workbook& operator=(Workbook&&) noexcept;
  ~Workbook();

  const std::string& path() const;
  std::vector<std::string> sheet_names() const;  // tab order
  bool has_sheet(const std::string& name) const;
  // Throws XlsxError for an unknown sheet or a malformed sheet part. Safe to
  // call from several threads.
  SheetData read_sheet(const std::string& name, ReadMode mode) const;
  // Workbook-level names only (sheet-scoped names are left out).
  std::vector<DefinedName> defined_names() const;
  std::vector<TableInfo> tables(const std::string& sheet) const;
  bool date1904() const;

 private:
  struct Impl;
  explicit Workbook(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace ov::xlsx
