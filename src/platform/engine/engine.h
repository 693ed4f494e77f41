// The spreadsheet application, seen through the few operations the workbook
// export needs: open a template, look at its sheets, tables and defined names,
// select and scroll, copy a row and paste it over many rows, write values,
// save under another name, close.
//
// The shape follows the Excel object model (Application, Workbooks.Open,
// Workbook, Worksheet, ActiveWindow, ListObject, Name, Range, the clipboard)
// so that the export reads like what it does and an automation backend for a
// real Excel could live behind the same interface. The backend built here,
// create_application(), is an in-process engine that performs these
// operations directly on the .xlsx/.xlsm package (in_process_engine.cc).
//
// Conventions:
// - Rows and columns are counted from 1, as in Excel.
// - Handles (Workbook&, Worksheet&, Table&, DefinedName&) stay valid until
//   their workbook is closed or destroyed; Range objects are small values
//   owned by the caller and refer to their worksheet.
// - Every failure is an EngineError with a kind name (type()) and a message
//   (what()); callers print "{type}: {message}".
// - Nothing here is thread-safe: one application is driven by one thread.
#pragma once

#include <cstdint>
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
inline constexpr const char* kInvalidOperation = "InvalidOperationError";  // closed workbook, empty clipboard...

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

  // Range.Select: activates nothing by itself (as in Excel, the sheet must
  // be the active one; the in-process engine simply makes this range the
  // selection of its sheet, with its top-left cell as the active cell).
  virtual void select() = 0;

  // Range.Copy without destination: puts this range on the application's
  // clipboard, replacing what it held.
  virtual void copy() = 0;
  // Range.PasteSpecial (everything): pastes the clipboard over this range.
  // A one-row source is repeated down every row of this range (columns as
  // many as the source has, from this range's first column): styles,
  // constants, formulas with relative references shifted to each row;
  // merged cells, conditional formats and data validations of the source
  // row are extended over the pasted rows. Throws kInvalidOperation when the
  // clipboard is empty or holds another workbook's range.
  virtual void paste_special_all() = 0;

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
  // Worksheet.Activate: this sheet becomes the active sheet of its workbook.
  virtual void activate() = 0;
  // Worksheet.Range(address): "B3", "$A$1:$C$9", "A1:C3" (absolute or
  // relative; no sheet name). Throws kInvalidAddress.
  virtual std::unique_ptr<Range> range(const std::string& address) = 0;
  virtual std::unique_ptr<Range> range(int first_row, int first_column, int last_row,
                                       int last_column) = 0;
  // Worksheet.ListObjects, in the sheet's order; Item(i) is tables()[i-1].
  virtual std::vector<Table*> tables() = 0;
};

// The workbook's window (Excel's ActiveWindow while the workbook is active).
// What it shows is the active sheet's view: selection and scroll position
// are per sheet, and are what the saved file opens with.
struct Window {
  virtual ~Window() = default;

  // Application.Selection.Address: absolute A1 address of the active sheet's
  // selection ("$A$1" when the sheet records none).
  virtual std::string selection_address() const = 0;
  // ActiveWindow.ScrollRow / ScrollColumn: first visible row and column of
  // the active sheet.
  virtual int scroll_row() const = 0;
  virtual int scroll_column() const = 0;
  virtual void set_scroll_row(int row) = 0;
  virtual void set_scroll_column(int column) = 0;
  // ActiveWindow.ScrollWorkbookTabs(sheets): moves the first visible sheet
  // tab by `sheets` (negative towards the first tab; clamped to the sheets).
  virtual void scroll_workbook_tabs(int sheets) = 0;
  // Index (from 1) of the first sheet tab shown in the tab bar.
  virtual int first_visible_tab() const = 0;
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
  virtual Worksheet& active_sheet() = 0;
  virtual Window& active_window() = 0;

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

  virtual bool visible() const = 0;
  virtual void set_visible(bool visible) = 0;
  virtual bool screen_updating() const = 0;
  virtual void set_screen_updating(bool on) = 0;
  virtual bool display_alerts() const = 0;
  virtual void set_display_alerts(bool on) = 0;

  // Workbooks.Open(path): reads the template; it is never written to.
  // Throws kFileNotFound or kInvalidWorkbook. The workbook stays owned by the
  // application until closed; the reference dies at close().
  virtual Workbook& open_workbook(const std::string& path, const OpenOptions& options = {}) = 0;

  // Called where an out-of-process automation layer needs time to catch up
  // (before a restore, after activating a sheet, after a paste). The
  // in-process engine returns at once.
  virtual void settle(double seconds) = 0;
};

// Finding or starting the application (the first two operations of the
// export). The in-process host has no running instance until one is started;
// the started one is then the running instance for the rest of the process.
struct ApplicationHost {
  virtual ~ApplicationHost() = default;
  // Whether the automation backend can be used at all.
  virtual bool available() const = 0;
  // The active running instance, or nullptr when none runs.
  virtual std::shared_ptr<Application> find_running() = 0;
  // Starts a new, invisible instance; it becomes the running instance.
  virtual std::shared_ptr<Application> start_new() = 0;
};

// A new in-process application: invisible, screen updating on, alerts on.
std::shared_ptr<Application> create_application();
// A host for in-process applications (each host keeps its own running one).
std::unique_ptr<ApplicationHost> create_application_host();

}  // namespace ov::engine
