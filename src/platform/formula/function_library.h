// How worksheet functions are written and registered.
//
// A function is a plain C++ function that receives its evaluated arguments
// and the calling cell's context and returns a Value:
//
//   Value len(std::span<const Arg> args, const CallContext&) {
//     auto text = to_text(args[0].scalar());
//     if (!text) return *text.error;
//     return static_cast<double>(utf16_length(text.value));
//   }
//   registry.add({"LEN", 1, 1, {Param::kScalar}, len});
//
// Each parameter has a kind, which says what the function receives there:
// - kScalar: one scalar (Arg::scalar()). A reference is read first (a
//   single cell gives its value; a larger block, outside array formulas, the
//   cell of the calling cell's row or column, else #VALUE!). When an array
//   arrives there, the evaluator calls the function once per element and
//   returns the array of results, so the function never sees it.
// - kReference: the argument as given, scalar, array or reference, read
//   through Arg::grids(); its expression is evaluated as a normal formula.
// - kArray: as kReference, but its expression is evaluated as an array
//   formula would (A1:A9*2 gives the array of the nine products), as
//   SUMPRODUCT's arguments are.
// Unless its FunctionSpec sets propagate_errors = false, an error arriving at a
// kScalar parameter is the function's result without calling it (the first
// one, left to right).
//
// Nothing here keeps state between calls: the registry is built once per
// calculation and only read while it runs, from one thread.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/error.h"
#include "platform/formula/date_serial.h"
#include "platform/formula/value.h"

namespace ov::formula {

class CellSource;  // the workbook's cells as the evaluator reads them (evaluator-internal)

// Thrown by a function that cannot compute what Excel would for these
// arguments (a TEXT format code it does not know...): the calling cell and
// every cell that depends on it get no result. Never a guessed value.
// Named ov::Error in full: Error alone is Excel's error value here.
struct Unsupported : ov::Error {
  explicit Unsupported(const std::string& message) : ov::Error(ErrorKind::Unsupported, message) {}
};

// A rectangular block of values read by position, rows and columns from 0:
// one area of a reference, an array, or a scalar as a 1 x 1 block.
class Grid {
 public:
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  // The block's rows and columns from its top left that can hold values:
  // every cell beyond them is blank. A whole column (A:A, 1,048,576 rows)
  // has only its sheet's used rows here; iterate these and count the rest
  // as blanks where blanks matter (COUNTBLANK, a criterion "").
  int used_rows() const { return used_rows_; }
  int used_cols() const { return used_cols_; }
  // The value at (row, col); blank beyond the used part. The cell of a
  // formula gives that formula's result.
  Scalar value(int row, int col) const;
  // Whether sheet row `row` of the block is hidden (hidden by hand or by a
  // filter); false for arrays and scalars.
  bool row_hidden(int row) const;
  // Whether a filter hides it (a subset of row_hidden()).
  bool row_filtered(int row) const;
  // Whether the cell holds a SUBTOTAL or AGGREGATE formula, which those
  // two functions skip; false for arrays and scalars.
  bool is_subtotal(int row, int col) const;
  // The sheet cells the block covers; nullptr for an array or scalar.
  const Area* area() const { return source_ ? &area_ : nullptr; }

  // A block over an array (kept alive by the caller) or a scalar.
  explicit Grid(const Array& array);
  explicit Grid(const Scalar& scalar);
  // A block over cells of the workbook.
  Grid(const Area& area, const CellSource& source);

 private:
  const Array* array_ = nullptr;
  const Scalar* scalar_ = nullptr;
  const CellSource* source_ = nullptr;
  Area area_;
  int rows_ = 1;
  int cols_ = 1;
  int used_rows_ = 1;
  int used_cols_ = 1;
};

class CallContext;

// One evaluated argument.
class Arg {
 public:
  Arg(const Value& value, const CallContext& context, bool missing = false)
      : value_(&value), context_(&context), missing_(missing) {}

  // An argument left empty: F(1,,3) or F(1,). Its value is blank.
  bool is_missing() const { return missing_; }
  // The argument as evaluated: always a scalar at a kScalar parameter.
  const Value& value() const { return *value_; }
  bool is_reference() const { return value_->is_reference(); }
  bool is_array() const { return value_->is_array(); }
  // The scalar of a kScalar parameter (requires value().is_scalar()).
  const Scalar& scalar() const { return value_->scalar(); }
  // The argument's blocks: one per area of a reference (a union has
  // several), or one for an array or a scalar. They refer into the
  // argument: keep the Arg alive while using them.
  std::vector<Grid> grids() const;

 private:
  const Value* value_;
  const CallContext* context_;
  bool missing_;
};

// Where and how the function is called.
class CallContext {
 public:
  CallContext(int sheet, int row, int col, DateSystem dates, bool array_formula, const CellSource& source)
      : sheet_(sheet), row_(row), col_(col), dates_(dates), array_formula_(array_formula), source_(&source) {}

  // The calling cell: sheet index (tab order, from 0), row and column (from 1).
  int sheet() const { return sheet_; }
  int row() const { return row_; }
  int col() const { return col_; }
  DateSystem date_system() const { return dates_; }
  // Whether the calling formula is an array formula ({=...}).
  bool array_formula() const { return array_formula_; }
  // Cells of the workbook as a block, for functions that read an area they
  // computed (INDEX, lookups returning a reference).
  Grid grid(const Area& area) const { return Grid(area, *source_); }
  const CellSource& source() const { return *source_; }

 private:
  int sheet_;
  int row_;
  int col_;
  DateSystem dates_;
  bool array_formula_;
  const CellSource* source_;
};

enum class Param : std::uint8_t { kScalar, kReference, kArray };

using FunctionImpl = Value (*)(std::span<const Arg> args, const CallContext& context);

inline constexpr int kVariadic = 255;  // max_args of F(value1, [value2], ...)

struct FunctionSpec {
  std::string name;            // upper case, without the file's "_xlfn." prefix: "XLOOKUP"
  int min_args = 0;
  int max_args = 0;            // kVariadic for up to 255
  std::vector<Param> params;   // each parameter's kind; the last repeats; empty: all kScalar
  FunctionImpl impl = nullptr;
  bool propagate_errors = true;  // an error at a kScalar parameter is the result
  // A function whose result Excel computes anew at every calculation (NOW,
  // RAND, OFFSET, INDIRECT...): a formula using it gets no result.
  bool is_volatile = false;

  Param param(std::size_t index) const {
    if (params.empty()) return Param::kScalar;
    return index < params.size() ? params[index] : params.back();
  }
};

// The functions a calculation knows, by name. A name not found is an
// unsupported function: the formulas using it get no result.
class FunctionRegistry {
 public:
  // Throws std::logic_error when the name is registered already.
  void add(FunctionSpec spec);
  // By name without case; "_xlfn." / "_xlws." prefixes are ignored.
  const FunctionSpec* find(std::string_view name) const;

 private:
  std::unordered_map<std::string, FunctionSpec> functions_;
};

// The families of the library, one file each.
void register_logical_functions(FunctionRegistry& registry);    // IF, IFS, AND, ... (logical_functions.cc)
void register_math_functions(FunctionRegistry& registry);       // SUM, ROUND, SUBTOTAL, ... (math_functions.cc)
void register_info_functions(FunctionRegistry& registry);       // ISBLANK, N, NA, ... (info_functions.cc)
void register_reference_functions(FunctionRegistry& registry);  // ROW, INDEX, CHOOSE, ... (reference_functions.cc)
void register_subtotal_functions(FunctionRegistry& registry);   // SUBTOTAL, AGGREGATE (subtotal_functions.cc)
void register_text_functions(FunctionRegistry& registry);       // LEN, MID, TEXT, ... (text_functions.cc)
void register_date_functions(FunctionRegistry& registry);       // DATE, EDATE, WORKDAY, ... (date_functions.cc)
void register_lookup_functions(FunctionRegistry& registry);     // VLOOKUP, MATCH, XLOOKUP, ... (lookup_functions.cc)
void register_statistics_functions(FunctionRegistry& registry); // MEDIAN, LARGE, RANK, ... (statistics_functions.cc)
void register_criteria_functions(FunctionRegistry& registry);   // COUNTIF, SUMIFS, ... (criteria_functions.cc)
void register_math_more_functions(FunctionRegistry& registry);  // FACT, SIN, LOG, ... (math_more_functions.cc)
void register_dispersion_functions(FunctionRegistry& registry); // STDEV, VAR, MODE, ... (dispersion_functions.cc)
void register_finance_functions(FunctionRegistry& registry);    // FV, PMT, NPV, IRR, ... (finance_functions.cc)
void register_info_more_functions(FunctionRegistry& registry);  // ISNONTEXT, ISREF, ERROR.TYPE (info_more_functions.cc)

// Every function the engine computes (standard_functions.cc).
FunctionRegistry standard_functions();

}  // namespace ov::formula
