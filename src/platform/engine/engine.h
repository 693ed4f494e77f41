// The workbook engine: what the export does to a template package, in the
// spirit of a file system interface: open a template; find a sheet's
// tables or a defined name; fill a range from its first row with values
// from a row source; resize a table or point a name at other cells; write
// a value; save atomically. The view (active sheet, selections, scroll
// positions) is never touched: a filled workbook opens the way its
// template does.
//
// open_document() gives the in-process engine, which performs these
// operations on the .xlsx/.xlsm package itself (in_process_engine.cc).
//
// Conventions:
// - Rows and columns are counted from 1; areas are Rects (rect.h).
// - Every failure is an EngineError with a kind (engine_kind(), named by
//   type_name()) and a message (what()); callers print "{type}: {message}".
// - Nothing here is thread-safe: one document is driven by one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "platform/error.h"
#include "platform/xlsx/cell_ref.h"
#include "platform/xlsx/table_info.h"

namespace ov::engine {

// What kind of failure an EngineError is. Each kind's name (in brackets) is
// the error type the log lines print before the message.
enum class EngineErrorKind {
  FileNotFound,      // the template is missing ("FileNotFoundError")
  Io,                // a read, write or rename failed ("IoError")
  InvalidWorkbook,   // the file is not a readable package ("InvalidWorkbookError")
  InvalidAddress,    // a bad A1 text, or an area off the sheet ("InvalidAddressError")
  NotFound,          // no such sheet, table or defined name ("NotFoundError")
  InvalidOperation,  // overlapping tables, a fill over a header... ("InvalidOperationError")
};

// The name log lines give the kind, e.g. "FileNotFoundError".
inline const char* engine_error_name(EngineErrorKind kind) {
  switch (kind) {
    case EngineErrorKind::FileNotFound: return "FileNotFoundError";
    case EngineErrorKind::Io: return "IoError";
    case EngineErrorKind::InvalidWorkbook: return "InvalidWorkbookError";
    case EngineErrorKind::InvalidAddress: return "InvalidAddressError";
    case EngineErrorKind::NotFound: return "NotFoundError";
    case EngineErrorKind::InvalidOperation: return "InvalidOperationError";
  }
  return "EngineError";
}

class EngineError : public Error {
 public:
  EngineError(EngineErrorKind kind, const std::string& message) : Error(ErrorKind::Engine, message), engine_kind_(kind) {}
  // The engine's finer kind of failure; kind() is Engine for all of them.
  EngineErrorKind engine_kind() const noexcept { return engine_kind_; }
  std::string type_name() const override { return engine_error_name(engine_kind_); }

 private:
  EngineErrorKind engine_kind_;
};

// A value written into a cell. monostate = no value: the cell is emptied but
// keeps its style. A std::string is always stored as text, even when it starts
// with "=": data never becomes a formula.
using CellValue = std::variant<std::monostate, bool, std::int64_t, double, std::string>;

// The values of rows produced one at a time: `columns` are the sheet columns
// that receive values, ascending; `row_values(i, values)` puts row i's
// values (i = 0 for the first row) into `values`, one per column, in order.
struct RowValues {
  std::vector<int> columns;
  std::function<void(std::size_t row, std::vector<CellValue>& values)> row_values;
};

// A workbook-level defined name that refers to one block of cells.
struct NamedRange {
  std::string name;   // as the workbook spells it
  std::string sheet;
  xlsx::CellRange range;
};

// An opened template. It is only read: save() writes the filled workbook
// elsewhere.
class Document {
 public:
  virtual ~Document() = default;

  // Sheet names in tab order.
  virtual std::vector<std::string> sheet_names() = 0;
  // The tables of `sheet`, in the sheet's order. Throws EngineErrorKind::NotFound for an
  // unknown sheet, EngineErrorKind::InvalidWorkbook when its tables cannot be read.
  virtual std::vector<xlsx::TableInfo> tables(const std::string& sheet) = 0;
  // The workbook-level name equal to `name` ignoring case, as Excel looks
  // names up; nullopt when there is none. Throws EngineErrorKind::InvalidAddress when the
  // name does not refer to one block of cells of a sheet of this workbook.
  virtual std::optional<NamedRange> find_name(const std::string& name) = 0;

  // The table `table` of `sheet` covers exactly `range` from now on, which
  // must start at the table's first cell (else EngineErrorKind::InvalidAddress) and keep its
  // columns (else EngineErrorKind::InvalidOperation). A range that would overlap another
  // table of the sheet is refused (EngineErrorKind::InvalidOperation). A totals row stays
  // the table's last row: its cells move to the new last row, their
  // formulas unchanged. EngineErrorKind::NotFound when there is no such table.
  virtual void resize_table(const std::string& sheet, const std::string& table, const xlsx::CellRange& range) = 0;
  // The defined name `name` refers to `range` of `sheet` from now on, as an
  // absolute reference ("Data!$B$4:$K$23"). EngineErrorKind::NotFound when there is none.
  virtual void set_name(const std::string& name, const std::string& sheet, const xlsx::CellRange& range) = 0;

  // Moves the whole rows of `sheet` from `row` down by `count`, as
  // inserting rows above them does, and makes every reference to them
  // follow: formulas of every sheet, defined names, tables with their
  // filters, merged cells, conditional formats, data validations,
  // hyperlinks, the series of charts on any sheet or chart sheet, pivot
  // table sources; and the objects on the moved rows go down with them:
  // drawings (charts, pictures, shapes), notes with their boxes, threaded
  // comments, form controls, embedded objects, page breaks, pivot tables.
  // Objects that start above `row` stay. Areas reaching across `row` grow.
  // Returns false and changes nothing when nothing lies from `row` down.
  // Throws EngineErrorKind::InvalidOperation, changing nothing, with a message naming what
  // is in the way when something there cannot follow: objects this engine
  // does not move (protected ranges, scenarios...), an array formula or
  // pivot table across `row`, a formula over several sheets, rows pushed
  // off the sheet, a sheet that cannot be read.
  // EngineErrorKind::NotFound for an unknown sheet.
  virtual bool insert_rows(const std::string& sheet, int row, int count) = 0;

  // What writing over `area` of `sheet` would lose, in words ("the cell
  // B7", "table 'Sums'"): tables, cells holding a value or formula, merged
  // cells, links, objects anchored there. The results of an array formula entered above the area do not
  // count (a fill from that row makes them its own). Empty when nothing.
  // EngineErrorKind::NotFound for an unknown sheet.
  virtual std::string content_in(const std::string& sheet, const xlsx::CellRange& area) = 0;

  // The data rows `data` of a table or named range of `sheet` now run down
  // to `last_row`, as a table does when it grows under a chart: every
  // reference that covers them (it starts at or above their first row,
  // ends on their last and shares one of their columns) runs down to
  // `last_row` as well. Such are chart series (their names excepted),
  // defined names (print areas and filter ranges among them), pivot table
  // range sources, the sheet's filter and its sparklines' data. Formulas of
  // cells keep their references. EngineErrorKind::NotFound for an unknown sheet.
  virtual void follow_grown_rows(const std::string& sheet, const xlsx::CellRange& data, int last_row) = 0;

  // Fills `area` of `sheet` from its first row, as a copy of that row pasted
  // over every row of the area and the values written after it would:
  // styles, constants, formulas with relative references shifted to each
  // row (an array formula becomes one array per row); merged cells,
  // conditional formats, data validations, hyperlinks and sparklines of
  // the first row are extended over the rows, and cells filled over lose
  // theirs. The
  // cells of `values.columns` take the values of the row source instead.
  //
  // The rows are generated while the document is saved: the row source is
  // called then (for each row of the sheet, again for the rows a chart
  // cache takes its values from, and once more, when the workbook holds
  // formulas, for the formula engine to compute their results from the
  // saved values), and what it reads must live until the
  // document is gone. Values written later into these cells win over
  // the generated ones. Throws EngineErrorKind::InvalidOperation when the area covers a
  // table's header row (its column names would no longer match its header
  // cells) or an area filled before, EngineErrorKind::InvalidAddress when a value column
  // lies left of it (value columns right of it take values without copies).
  virtual void fill(const std::string& sheet, const xlsx::CellRange& area, RowValues values) = 0;
  // Writes `value` into every cell of `area` of `sheet`. A text written into
  // one header cell of a table also names that column, as typing it there
  // does; any other write over a header cell, or a name another column of
  // the table has, is refused (EngineErrorKind::InvalidOperation), so header cells and
  // column names always agree.
  virtual void write(const std::string& sheet, const xlsx::CellRange& area, const CellValue& value) = 0;

  // Writes the workbook as a complete package at the absolute `path`, in
  // the template's own format (.xlsx stays .xlsx, .xlsm keeps its macros),
  // replacing any file there. The file is written atomically: a failure
  // leaves any existing file untouched. Charts keep no cached values that
  // disagree with their cells: a cache of filled cells, or of formula cells
  // once anything was written, is rewritten with the values the fill wrote
  // and the results the formulas are saved with, or dropped where those
  // are not all known; every pivot cache over filled cells is refreshed
  // when the workbook opens. Throws EngineErrorKind::Io.
  virtual void save(const std::string& path) = 0;
};

// Opens the template at `path`; it is never written to. Throws
// EngineErrorKind::FileNotFound or EngineErrorKind::InvalidWorkbook.
std::unique_ptr<Document> open_document(const std::string& path);

}  // namespace ov::engine
