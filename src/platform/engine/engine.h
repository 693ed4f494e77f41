// The workbook engine: what the export does to a template package, in the
// terms of a spreadsheet's objects: open a template, look at its sheets,
// tables and defined names, fill a range from its first row with values
// from a row source, resize a table or a name, write values, save under
// another name, close. The view (active sheet, selections, scroll
// positions) is never touched: a filled workbook opens the way its template
// does.
//
// create_application() gives the in-process engine, which performs these
// operations directly on the .xlsx/.xlsm package (in_process_engine.cc).
//
// Conventions:
// - Rows and columns are counted from 1.
// - Handles (Workbook&, Worksheet&, Table&, DefinedName&) stay valid until
//   their workbook is closed or destroyed; Range objects are small values
//   owned by the caller and refer to their worksheet.
// - Every failure is an EngineError with a kind name (type()) and a message
//   (what()); callers print "{type}: {message}".
// - Nothing here is thread-safe: one application is driven by one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace ov::engine {

// Kinds of EngineError (the text returned by EngineError::type()).
inline constexpr const char* kFileNotFound = "FileNotFoundError";      // template missing
inline constexpr const char* kFileExists = "FileExistsError";          // SaveAs onto a file with alerts on
inline constexpr const char* kIoError = "IOError";                     // read/write/rename failed
inline constexpr const char* kInvalidWorkbook = "InvalidWorkbookError";  // not a readable package
inline constexpr const char* kInvalidAddress = "InvalidAddressError";  // bad A1 text or range
inline constexpr const char* kNotFound = "NotFoundError";              // no such sheet/table/name
inline constexpr const char* kInvalidOperation = "InvalidOperationError";  // closed workbook, fill over a header...

class EngineError : public std::runtime_error {
 public:
  EngineError(std::string type, const std::string& message)
      : std::runtime_error(message), type_(std::move(type)) {}
  // The kind of failure, e.g. "FileNotFoundError".
  const std::string& type() const noexcept { return type_; }

 private:
  std::string type_;
};

// A value written into a cell. monostate = no value: the cell is emptied but
// keeps its style. A std::string is always stored as text, even when it starts
// with "=": data never becomes a formula.
using CellValue = std::variant<std::monostate, bool, std::int64_t, double, std::string>;

// Rows of values, written from a top-left cell; rows may differ in length
// (a missing trailing value is left untouched).
using CellBlock = std::vector<std::vector<CellValue>>;

// The values of rows produced one at a time: `columns` are the sheet columns
// that receive values, ascending; `row_values(i, values)` puts row i's
// values (i = 0 for the first row) into `values`, one per column, in order.
struct RowValues {
  std::vector<int> columns;
  std::function<void(std::size_t row, std::vector<CellValue>& values)> row_values;
};

struct Workbook;
struct Worksheet;

// A rectangular block of cells on one sheet (Excel's Range).
struct Range {
  virtual ~Range() = default;

  virtual Worksheet& worksheet() const = 0;
  virtual int row() const = 0;           // first row
  virtual int column() const = 0;        // first column
  virtual int rows_count() const = 0;    // Rows.Count
  virtual int columns_count() const = 0; // Columns.Count
  // Absolute A1 form: "$B$3" for one cell, "$A$1:$C$9" otherwise.
  virtual std::string address() const = 0;

  // Fills this range from its first row, as a copy of that row pasted over
  // every row of the range and the values written after it would: styles,
  // constants, formulas with relative references shifted to each row (an
  // array formula becomes one array per row); merged cells, conditional
  // formats, data validations and hyperlinks of the first row are extended
  // over the rows, and cells filled over lose theirs. The cells of
  // `values.columns` take the values of the row source instead.
  //
  // The rows are generated while the workbook is saved: the row source is
  // called then, once per row and save, and what it reads must live until
  // the workbook is closed. Values written later into these cells win over
  // the generated ones. Throws kInvalidOperation when this range covers a
  // table's header row (its column names would no longer match its header
  // cells) or a range filled before, kInvalidAddress when a value column
  // lies left of it (value columns right of it take values without copies).
  virtual void fill_down(RowValues values) = 0;

  // Range.Value = value: writes it into every cell of the range.
  virtual void set_value(const CellValue& value) = 0;
  // Range.Value = block: writes the block from this range's top-left cell
  // (the block's size decides the cells written, not the range's size).
  virtual void set_values(const CellBlock& block) = 0;
};

// A table of a sheet (Excel's ListObject).
struct Table {
  virtual ~Table() = default;

  virtual std::string name() const = 0;
  virtual Worksheet& worksheet() const = 0;
  // Whole range, header row (and totals row) included.
  virtual std::unique_ptr<Range> range() const = 0;
  virtual bool show_headers() const = 0;
  // ListObject.ShowTotals: whether the table's last row is its totals row.
  virtual bool show_totals() const = 0;
  // The header row's range; nullptr when the table shows no header row.
  virtual std::unique_ptr<Range> header_row_range() const = 0;
  // ListObject.Resize: the table covers exactly `new_range`, which must lie on
  // the table's sheet and start at the table's first row and column (else
  // kInvalidAddress). Column definitions are kept; the columns count must stay
  // the same. A range that would overlap another table of the sheet is
  // refused (kInvalidOperation). A totals row stays the table's last row: its
  // cells move to the new last row, their formulas unchanged.
  virtual void resize(const Range& new_range) = 0;
};

// A workbook-level defined name (Excel's Name).
struct DefinedName {
  virtual ~DefinedName() = default;

  virtual std::string name() const = 0;
  // Name.RefersTo: the formula text with its "=", e.g. "=Data!$B$4:$K$4".
  virtual std::string refers_to() const = 0;
  // Name.RefersToRange; throws kInvalidAddress when the name does not refer
  // to one range of a sheet of this workbook.
  virtual std::unique_ptr<Range> refers_to_range() const = 0;
  // Name.RefersTo = text ("=Data!$B$4:$K$23"; the leading "=" is optional).
  virtual void set_refers_to(const std::string& formula) = 0;
};

struct Worksheet {
  virtual ~Worksheet() = default;

  virtual std::string name() const = 0;
  virtual Workbook& workbook() const = 0;
  // Worksheet.Range(address): "B3", "$A$1:$C$9", "A1:C3" (absolute or
  // relative; no sheet name). Throws kInvalidAddress.
  virtual std::unique_ptr<Range> range(const std::string& address) = 0;
  virtual std::unique_ptr<Range> range(int first_row, int first_column, int last_row,
                                       int last_column) = 0;
  // Worksheet.ListObjects, in the sheet's order; Item(i) is tables()[i-1].
  virtual std::vector<Table*> tables() = 0;
};

struct Application;

struct Workbook {
  virtual ~Workbook() = default;

  virtual Application& application() = 0;
  // Full path the workbook was opened from, or last saved to.
  virtual std::string path() const = 0;

  // Sheets in tab order (count = sheets().size()).
  virtual std::vector<Worksheet*> sheets() = 0;
  // Look-up by exact name; nullptr when there is none.
  virtual Worksheet* find_sheet(const std::string& name) = 0;
  // Look-up by exact name; throws kNotFound.
  virtual Worksheet& sheet(const std::string& name) = 0;

  // Workbook-level defined names (sheet-scoped ones are not listed); look-up
  // is case-insensitive as in Excel; nullptr when there is none.
  virtual DefinedName* find_name(const std::string& name) = 0;

  // Workbook.SaveAs(path): writes the workbook as a complete package at the
  // absolute `path`, in the template's own format (.xlsx stays .xlsx, .xlsm
  // keeps its macros). An existing file is replaced only while the
  // application's display alerts are off (kFileExists otherwise). The file
  // is written atomically: a failure leaves any existing file untouched.
  // Afterwards path() is the new path.
  virtual void save_as(const std::string& path) = 0;
  // Workbook.Close: nothing is saved; the handles die. Closing twice is
  // harmless.
  virtual void close() = 0;
};

struct OpenOptions {
  bool update_links = false;  // external links are never refreshed here
};

struct Application {
  virtual ~Application() = default;

  // While on, save_as refuses to replace an existing file (kFileExists).
  virtual bool display_alerts() const = 0;
  virtual void set_display_alerts(bool on) = 0;

  // Workbooks.Open(path): reads the template; it is never written to.
  // Throws kFileNotFound or kInvalidWorkbook. The workbook stays owned by the
  // application until closed; the reference dies at close().
  virtual Workbook& open_workbook(const std::string& path, const OpenOptions& options = {}) = 0;

};

// A new in-process application, display alerts on.
std::shared_ptr<Application> create_application();

}  // namespace ov::engine
