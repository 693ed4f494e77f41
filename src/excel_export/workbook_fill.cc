#include "excel_export/workbook_fill.h"

#include <algorithm>
#include <climits>

#include <fmt/format.h>

#include "excel_export/json_helpers.h"
#include "platform/error.h"
#include "platform/log/log.h"
#include "platform/xlsx/cell_ref.h"
#include "platform/json/value_paths.h"

namespace ov::excel_export {
namespace {

std::string letters(int column) { return xlsx::column_letters(column); }

enum class TargetType { Table, NamedRange };

// The name the log gives a kind of target.
const char* target_type_name(TargetType type) {
  return type == TargetType::Table ? "Table" : "NamedRange";
}

struct TableDimensions {
  std::string sheet_name;
  xlsx::A1Ref start;  // first cell of the first data row
  int data_height = 0;
  int width = 0;
  int header_row_count = 0;  // 0 or 1
  TargetType target_type = TargetType::Table;
  int totals_row_count = 0;  // 0 or 1: a totals row below the data rows, not counted among them

  int last_col() const { return start.col + width - 1; }
};

// The sheets are visited in tab order; a sheet whose tables cannot be read
// has none for us.
std::optional<TableDimensions> find_table(engine::Document& document, const std::string& target_name) {
  for (const std::string& sheet : document.sheet_names()) {
    std::vector<xlsx::TableInfo> tables;
    try {
      tables = document.tables(sheet);
    } catch (const std::exception&) {
      continue;
    }
    for (const xlsx::TableInfo& table : tables) {
      if (table.name != target_name) continue;
      const std::optional<xlsx::CellRange> range = table.range();
      if (!range) continue;
      TableDimensions dims{sheet,
                           xlsx::A1Ref{range->top + table.header_row_count, range->left},
                           range->height() - table.header_row_count - table.totals_row_count,
                           range->width(),
                           table.header_row_count,
                           TargetType::Table,
                           table.totals_row_count};
      log::info(fmt::format(
          "[TABLE FOUND] Located table '{}' at {}!{} (data rows: {}, headers: {}, total width: {})", target_name,
          dims.sheet_name, xlsx::format_cell_ref(dims.start), dims.data_height, table.header_row_count, dims.width));
      return dims;
    }
  }
  return std::nullopt;
}

// `error` receives why a name of that name could not serve.
std::optional<TableDimensions> find_named_range(engine::Document& document, const std::string& target_name,
                                                std::string& error) {
  try {
    auto name = document.find_name(target_name);
    if (!name) return std::nullopt;
    TableDimensions dims{name->sheet,
                         xlsx::A1Ref{name->range.top, name->range.left},
                         name->range.height(),
                         name->range.width(),
                         0,
                         TargetType::NamedRange};
    log::info(fmt::format(
        "[NAMED RANGE FOUND] Located named range '{}' at {}!{} (data rows: {}, no headers, total width: {})",
        target_name, dims.sheet_name, xlsx::format_cell_ref(dims.start), dims.data_height, dims.width));
    return dims;
  } catch (const std::exception& e) {
    log::warning(fmt::format("Error accessing named range '{}': {}: {}", target_name, error_type(e), e.what()));
    error = e.what();
    return std::nullopt;
  }
}

struct LocatedTarget {
  std::optional<TableDimensions> dims;
  std::string not_found;  // why there is none
};

LocatedTarget locate_target(engine::Document& document, const std::string& target_name) {
  if (auto table = find_table(document, target_name)) return {table, ""};
  std::string error;
  if (auto range = find_named_range(document, target_name, error)) return {range, ""};
  log::warning(fmt::format("Named range or table '{}' not found in workbook", target_name));
  return {std::nullopt, error.empty() ? "no table or named range of that name" : error};
}

// Offsets 0, 1, 2, 5, 6, 9 make three runs of consecutive columns.
std::size_t column_run_count(const ColumnMapping& mapping) {
  std::size_t runs = 0;
  int previous = -2;
  for (const auto& entry : mapping) {
    if (entry.first != previous + 1) ++runs;
    previous = entry.first;
  }
  return runs;
}

}  // namespace

engine::CellValue to_cell_value(const std::optional<Json>& value) {
  if (!value || value->is_null()) return std::monostate{};
  const Json& v = *value;
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(u);
    return static_cast<double>(u);
  }
  if (v.is_number_float()) return v.get<double>();
  // A map or a list has no cell form: it is written as its JSON text.
  return v.dump();
}

namespace {

// Empty when the target was resized (or kept its size), else why not.
std::string resize_table_range(engine::Document& document, const TableDimensions& dims, const std::string& target_name,
                               int num_data_rows) {
  if (num_data_rows < 2) return "";
  const int start_row = dims.start.row;
  const int last_data_row = start_row + num_data_rows - 1;
  try {
    if (dims.target_type == TargetType::Table) {
      for (const xlsx::TableInfo& table : document.tables(dims.sheet_name)) {
        if (table.name != target_name) continue;
        int headers = dims.header_row_count != 0 ? dims.header_row_count : table.header_row_count;
        // A totals row stays the table's last row, below the data.
        xlsx::CellRange range{start_row - headers, dims.start.col, last_data_row + table.totals_row_count,
                              dims.last_col()};
        document.resize_table(dims.sheet_name, target_name, range);
        log::info(fmt::format("Resized table '{}' to {} (header_rows={})", target_name, xlsx::format_range(range),
                              headers));
        return "";
      }
      return "";
    }
    xlsx::CellRange range{start_row, dims.start.col, last_data_row, dims.last_col()};
    document.set_name(target_name, dims.sheet_name, range);
    log::info(fmt::format("Resized named range '{}' to {}!{}", target_name, dims.sheet_name,
                          xlsx::format_range_absolute(range)));
  } catch (const std::exception& e) {
    log::warning(
        fmt::format("Resize skipped for {} ({}): {}", target_name, target_type_name(dims.target_type), e.what()));
    // The rows are still filled, but the target does not cover them: what
    // reads the target (formulas, charts, filters) misses them.
    return fmt::format("the {} could not be resized over its rows: {}",
                       dims.target_type == TargetType::Table ? "table" : "named range", e.what());
  }
  return "";
}

// Refuses a fill whose new rows (and the totals row below them) would cover
// another table of the target's sheet.
void check_room_to_grow(engine::Document& document, const TableDimensions& dims, const std::string& target_name,
                        int num_data_rows) {
  const int first_new_row = dims.start.row + dims.data_height + dims.totals_row_count;
  const int last_row = dims.start.row + num_data_rows - 1 + dims.totals_row_count;
  if (last_row < first_new_row) return;
  const int first_col = dims.start.col, last_col = dims.start.col + dims.width - 1;
  for (const xlsx::TableInfo& table : document.tables(dims.sheet_name)) {
    if (dims.target_type == TargetType::Table && table.name == target_name) continue;
    const std::optional<xlsx::CellRange> range = table.range();
    if (!range) continue;
    const xlsx::CellRange& other = *range;
    if (other.top > last_row || other.bottom < first_new_row || other.left > last_col || other.right < first_col) {
      continue;
    }
    const std::string kind = dims.target_type == TargetType::Table ? "Table" : "Named range";
    throw TargetCannotGrow(fmt::format(
        "{} '{}' cannot grow to {} rows: {}!{}{}:{}{} would cover table '{}' at {}", kind, target_name,
        num_data_rows, dims.sheet_name, letters(first_col), dims.start.row - dims.header_row_count,
        letters(last_col), last_row, table.name, xlsx::format_range(other)));
  }
}

// Makes room for a target growing to `num_data_rows`: the rows below its
// data (its totals row first) go down by the growth, with every reference
// to them and every object on them, so a totals row, stacked tables and
// anything under the data stay whole, and what refers to them follows. When nothing lies
// there the sheet is left as it is. When something there cannot move, the
// fill may still take the rows it needs if they hold nothing; otherwise it
// would write over what they hold, and the workbook fails naming what
// keeps the rows in place.
void move_rows_below(engine::Document& document, const TableDimensions& dims, const std::string& target_name,
                     int num_data_rows) {
  const int growth = num_data_rows - dims.data_height;
  if (growth < 1) return;
  const int first_row_below = dims.start.row + dims.data_height + dims.totals_row_count;
  const int first_row_after_data = dims.start.row + dims.data_height;
  try {
    if (document.insert_rows(dims.sheet_name, first_row_after_data, growth)) {
      log::info(fmt::format("Moved the rows of {} from row {} down by {} to make room for the data", dims.sheet_name,
                            first_row_after_data, growth));
    }
  } catch (const engine::EngineError& e) {
    if (e.engine_kind() != engine::EngineErrorKind::InvalidOperation) throw;
    // The resize moves the totals row down over the rows below it.
    const xlsx::CellRange taken{first_row_below, dims.start.col, first_row_below + growth - 1 + dims.totals_row_count,
                                dims.start.col + dims.width - 1};
    const std::string lost = document.content_in(dims.sheet_name, taken);
    if (lost.empty()) {
      log::info(fmt::format("{}; the rows the data takes there are empty", e.what()));
      return;
    }
    const std::string kind = dims.target_type == TargetType::Table ? "Table" : "Named range";
    throw TargetCannotGrow(fmt::format("{} '{}' cannot grow to {} rows over {} ({}!{}): {}", kind, target_name,
                                       num_data_rows, lost, dims.sheet_name, xlsx::format_range(taken), e.what()));
  }
}

// Charts, print areas, filters and names over the target's data rows grow
// with them, as they do when a table grows in the spreadsheet.
void grow_references(engine::Document& document, const TableDimensions& dims, int num_data_rows) {
  if (num_data_rows < 1 || num_data_rows == dims.data_height || dims.data_height < 1) return;
  const xlsx::CellRange data{dims.start.row, dims.start.col, dims.start.row + dims.data_height - 1,
                             dims.start.col + dims.width - 1};
  document.follow_grown_rows(dims.sheet_name, data, dims.start.row + num_data_rows - 1);
}

// The values of one target's rows, read from the records when the workbook
// is written: row i is record positions[i], each mapped column's field
// looked up by its path and passed through the replacement rules.
struct RecordRows {
  std::shared_ptr<const CompactJsonList> source;
  std::vector<std::size_t> positions;
  std::vector<ValuePath> paths;  // by mapped column, in column order
  Replacements replacements;

  void operator()(std::size_t row, std::vector<engine::CellValue>& values) const {
    const Json record = source->at(positions.at(row));
    for (std::size_t i = 0; i < paths.size(); ++i) {
      std::optional<Json> value = get_nested_value(&record, paths[i]);
      if (!replacements.empty()) value = apply_value_replacement(value, replacements);
      values[i] = to_cell_value(value);
    }
  }
};

// Fills the target's rows from its first data row down, one row per record
// of `data`, the mapped columns taking the records' values. Empty when the
// rows were filled, else why not.
std::string fill_table_with_data(engine::Document& document, const TableDimensions& dims, const RecordSource& source,
                                 TableData data, const SheetSpec& sheet, const std::string& workbook_context) {
  const std::string& target_name = sheet.target_name;
  const std::size_t rows = data.positions.size();
  const int last_data_row = dims.start.row + static_cast<int>(rows) - 1;
  engine::RowValues values;
  RecordRows records{source.records, std::move(data.positions), {}, sheet.replacements};
  for (const auto& [offset, path] : data.mapping) {
    values.columns.push_back(dims.start.col + offset);
    records.paths.push_back(path);
  }
  values.row_values = std::move(records);
  try {
    document.fill(dims.sheet_name, xlsx::CellRange{dims.start.row, dims.start.col, last_data_row, dims.last_col()},
                  std::move(values));
  } catch (const std::exception& e) {
    // The values go in with the template row's copies: neither is written.
    log::warning(
        fmt::format("Template duplication failed for {} in {}: {}", target_name, workbook_context, e.what()));
    log::error(fmt::format("Error filling table data for {}: {}", target_name, e.what()));
    log::error("Traceback: " + error_trace(e));
    return e.what();
  }
  log::info(fmt::format("Filled table {} with {} rows at {}!{} (bulk duplication + {} contiguous group(s))",
                        target_name, rows, dims.sheet_name, xlsx::format_cell_ref(dims.start),
                        column_run_count(data.mapping)));
  return "";
}

TargetResult fill_variable_in_sheet(engine::Document& document, const std::string& target_name,
                                    const std::string& template_text, const TemplateVariables& template_variables,
                                    const std::string& workbook_context) {
  std::string text;
  try {
    text = evaluate_template_text(template_text, template_variables);
  } catch (const MissingVariableError& e) {
    log::warning(fmt::format("Unknown variable in template: {}", e.what()));
    return {TargetEnd::NotHandled, fmt::format("unknown variable in template: {}", e.what())};
  }
  try {
    auto name = document.find_name(target_name);
    if (!name) {
      log::warning(fmt::format("Named range '{}' not found in {}", target_name, workbook_context));
      return {TargetEnd::NotHandled, "no defined name of that name"};
    }
    document.write(name->sheet, name->range, text);
    log::info(fmt::format("Set variable '{}' to '{}'", target_name, text));
    return {TargetEnd::Handled, ""};
  } catch (const std::exception& e) {
    log::warning(fmt::format("Error setting variable '{}' in {}: {}", target_name, workbook_context, e.what()));
    return {TargetEnd::NotHandled, e.what()};
  }
}

TargetResult fill_table(engine::Document& document, const SheetSpec& sheet, const RecordSource& source,
                        const std::string& workbook_context) {
  const std::string& target_name = sheet.target_name;
  auto data = prepare_table_data(sheet, source);
  if (!data) return {TargetEnd::NotHandled, fmt::format("column mapping '{}' not found or empty", sheet.source)};

  try {
    auto [dims, not_found] = locate_target(document, target_name);
    if (!dims) {
      log::warning(fmt::format("Target '{}' not found (neither table nor named range)", target_name));
      return {TargetEnd::NotHandled, not_found};
    }
    int n = static_cast<int>(data->positions.size());
    if (n >= 2) {
      move_rows_below(document, *dims, target_name, n);
      check_room_to_grow(document, *dims, target_name, n);
      grow_references(document, *dims, n);
    }
    TargetResult result{TargetEnd::Handled, ""};
    if (n >= 1) {
      result.not_filled = resize_table_range(document, *dims, target_name, n);
      std::string fill_failure = fill_table_with_data(document, *dims, source, std::move(*data), sheet, workbook_context);
      if (!fill_failure.empty()) result.not_filled = fill_failure;
    } else {
      log::info(fmt::format("No data for target '{}' ({}), leaving template row empty", target_name,
                            target_type_name(dims->target_type)));
    }
    return result;
  } catch (const TargetCannotGrow&) {
    throw;
  } catch (const std::exception& e) {
    log::warning(fmt::format("Error processing target '{}': {}", target_name, e.what()));
    log::error("Traceback: " + error_trace(e));
    return {TargetEnd::NotHandled, e.what()};
  }
}

}  // namespace

TargetResult process_sheet(engine::Document& document, const SheetSpec& sheet, const ExportSources& sources,
                           const TemplateVariables& template_variables, const std::string& workbook_context) {
  if (sheet.source_kind == SourceKind::Variable)
    return fill_variable_in_sheet(document, sheet.target_name, sheet.source, template_variables, workbook_context);
  return fill_table(document, sheet, sources.of(sheet.source_kind), workbook_context);
}

}  // namespace ov::excel_export
