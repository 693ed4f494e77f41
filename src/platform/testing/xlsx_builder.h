// Test workbooks written with libxlsxwriter: sheets of rows of JSON values
// (null an empty cell, a text beginning with "=" a formula), defined names,
// tables, the active sheet and selections. It is the tests' one writer of
// .xlsx files; only test programs that link libxlsxwriter include this.
#pragma once

#include <deque>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <xlsxwriter.h>

#include "platform/json/value.h"

namespace ov::test {

// A sheet's rows from the first: null is an empty cell, a text starting with
// "=" a formula, other values numbers, logical values and texts.
using Rows = std::vector<std::vector<Json>>;

// Writes one value at a 0-based row and column of `sheet`.
inline void write_cell(lxw_worksheet* sheet, int row, int col, const Json& value) {
  auto r = static_cast<lxw_row_t>(row);
  auto c = static_cast<lxw_col_t>(col);
  if (value.is_string()) {
    const auto& s = value.get_ref<const std::string&>();
    if (!s.empty() && s[0] == '=')
      worksheet_write_formula(sheet, r, c, s.c_str(), nullptr);
    else
      worksheet_write_string(sheet, r, c, s.c_str(), nullptr);
  } else if (value.is_boolean()) {
    worksheet_write_boolean(sheet, r, c, value.get<bool>(), nullptr);
  } else if (value.is_number()) {
    worksheet_write_number(sheet, r, c, value.get<double>(), nullptr);
  }
}

class XlsxBuilder {
 public:
  explicit XlsxBuilder(const std::string& path) : workbook_(workbook_new(path.c_str())) {
    if (!workbook_) throw std::runtime_error("cannot create " + path);
  }
  ~XlsxBuilder() { close(); }
  XlsxBuilder(const XlsxBuilder&) = delete;
  XlsxBuilder& operator=(const XlsxBuilder&) = delete;

  // The workbook and a sheet (made on first use, in order) for what the
  // builder does not write itself: charts, formats, notes, links.
  lxw_workbook* workbook() { return workbook_; }
  lxw_worksheet* sheet(const std::string& name) {
    auto it = sheets_.find(name);
    if (it != sheets_.end()) return it->second;
    lxw_worksheet* ws = workbook_add_worksheet(workbook_, name.c_str());
    sheets_[name] = ws;
    return ws;
  }

  // Writes one value at a 0-based row and column.
  XlsxBuilder& cell(const std::string& sheet_name, int row, int col, const Json& value) {
    write_cell(sheet(sheet_name), row, col, value);
    return *this;
  }

  // Writes `values` from column A of the 0-based row; null cells stay empty.
  XlsxBuilder& row(const std::string& sheet_name, int row, const std::vector<Json>& values, int first_col = 0) {
    for (std::size_t c = 0; c < values.size(); ++c) cell(sheet_name, row, first_col + static_cast<int>(c), values[c]);
    return *this;
  }

  // Writes `rows` from cell A1 of the sheet, which is made even when there
  // are no rows.
  XlsxBuilder& rows(const std::string& sheet_name, const Rows& rows) {
    sheet(sheet_name);
    for (std::size_t r = 0; r < rows.size(); ++r) row(sheet_name, static_cast<int>(r), rows[r]);
    return *this;
  }

  XlsxBuilder& define_name(const std::string& name, const std::string& formula) {
    workbook_define_name(workbook_, name.c_str(), formula.c_str());
    return *this;
  }

  // A table over 0-based rows and columns; with headers, the first row holds
  // them.
  XlsxBuilder& table(const std::string& sheet_name, const std::string& name, int first_row, int first_col,
                     int last_row, int last_col, const std::vector<std::string>& headers = {},
                     bool header_row = true) {
    auto& columns = column_store_.emplace_back();
    auto& pointers = pointer_store_.emplace_back();
    for (const auto& h : headers) {
      lxw_table_column col{};
      header_store_.push_back(h);
      columns.push_back(col);
    }
    std::size_t base = header_store_.size() - headers.size();
    for (std::size_t i = 0; i < columns.size(); ++i) {
      columns[i].header = const_cast<char*>(header_store_[base + i].c_str());
      pointers.push_back(&columns[i]);
    }
    pointers.push_back(nullptr);
    name_store_.push_back(name);
    lxw_table_options options{};
    options.name = const_cast<char*>(name_store_.back().c_str());
    options.no_header_row = header_row ? LXW_FALSE : LXW_TRUE;
    if (!headers.empty()) options.columns = pointers.data();
    worksheet_add_table(sheet(sheet_name), static_cast<lxw_row_t>(first_row), static_cast<lxw_col_t>(first_col),
                        static_cast<lxw_row_t>(last_row), static_cast<lxw_col_t>(last_col), &options);
    return *this;
  }

  XlsxBuilder& activate(const std::string& sheet_name) {
    worksheet_activate(sheet(sheet_name));
    return *this;
  }
  XlsxBuilder& select(const std::string& sheet_name, int first_row, int first_col, int last_row, int last_col) {
    worksheet_set_selection(sheet(sheet_name), static_cast<lxw_row_t>(first_row), static_cast<lxw_col_t>(first_col),
                            static_cast<lxw_row_t>(last_row), static_cast<lxw_col_t>(last_col));
    return *this;
  }

  void close() {
    if (!workbook_) return;
    lxw_error err = workbook_close(workbook_);
    workbook_ = nullptr;
    if (err != LXW_NO_ERROR) throw std::runtime_error(lxw_strerror(err));
  }

 private:
  lxw_workbook* workbook_;
  std::map<std::string, lxw_worksheet*> sheets_;
  std::vector<std::vector<lxw_table_column>> column_store_;
  std::vector<std::vector<lxw_table_column*>> pointer_store_;
  std::deque<std::string> header_store_;  // a deque keeps the texts where they are
  std::deque<std::string> name_store_;
};

}  // namespace ov::test
