// Templates for the engine's tests, written with XlsxBuilder: a table and
// a named range whose single template row carries formulas, formats, a
// merged pair, a conditional format and a data validation, on a workbook
// with several sheets and a chosen view. Only the tests include this.
#pragma once

#include <xlsxwriter.h>

#include "platform/engine/engine.h"
#include "platform/testing/scratch_dir.h"
#include "platform/testing/xlsx_builder.h"

#include <filesystem>
#include <stdexcept>
#include <string>

namespace ov::test {

// Sheet "Data" (tab 1): table "Patients" B3:K4, header row 3, template row 4:
//   B Id, C Name, D Score (number), E =D4*2, F =D4/$M$1 ($M$1 = 4),
//   G =SUM($D$4:D4) (running total), H =[@Score]+1 (structured reference),
//   I Flag (text), J Choice (list validation "yes,no"), K Note (text).
//   D4 has a conditional format (cell > 50), every template cell a format.
//   Cell M3 holds "keep" (right of the table), B8 a note below it.
// Sheet "Summary" (tab 2): named range "Monitoring" = Summary!$B$4:$G$4:
//   B value, C =B4*10, D:E merged, F =C4+$B$1 ($B$1 = 1), G list validation;
//   conditional format on C4 (cell >= 100). N2 =SUM(C4:C30).
//   Single-cell name "ExtractDate" = Summary!$B$2.
// Sheet "Notes" (tab 3): active on opening, B7 selected; the tab bar starts
//   at tab 2.
inline void write_fill_template(const std::string& path) {
  XlsxBuilder book(path);
  lxw_workbook* workbook = book.workbook();
  lxw_format* bold = workbook_add_format(workbook);
  format_set_bold(bold);
  lxw_format* money = workbook_add_format(workbook);
  format_set_num_format(money, "0.00");
  lxw_format* red = workbook_add_format(workbook);
  format_set_font_color(red, LXW_COLOR_RED);

  lxw_worksheet* data = book.sheet("Data");
  book.table("Data", "Patients", 2, 1, 3, 10,
             {"Id", "Name", "Score", "Double", "Ratio", "Running", "Next", "Flag", "Choice", "Note"});
  worksheet_write_number(data, 3, 1, 0, bold);
  worksheet_write_string(data, 3, 2, "template", nullptr);
  worksheet_write_number(data, 3, 3, 0, money);
  worksheet_write_formula_num(data, 3, 4, "=D4*2", money, 0);
  worksheet_write_formula_num(data, 3, 5, "=D4/$M$1", money, 0);
  worksheet_write_formula_num(data, 3, 6, "=SUM($D$4:D4)", money, 0);
  worksheet_write_formula_num(data, 3, 7, "=Patients[[#This Row],[Score]]+1", nullptr, 1);
  worksheet_write_string(data, 3, 8, "flag", red);
  worksheet_write_string(data, 3, 9, "yes", nullptr);
  worksheet_write_string(data, 3, 10, "", nullptr);
  worksheet_write_number(data, 0, 12, 4, nullptr);
  worksheet_write_string(data, 2, 12, "keep", nullptr);
  worksheet_write_string(data, 7, 1, "note below", nullptr);
  lxw_conditional_format high = {};
  high.type = LXW_CONDITIONAL_TYPE_CELL;
  high.criteria = LXW_CONDITIONAL_CRITERIA_GREATER_THAN;
  high.value = 50;
  high.format = red;
  worksheet_conditional_format_range(data, 3, 3, 3, 3, &high);
  const char* choices[] = {"yes", "no", nullptr};
  lxw_data_validation list = {};
  list.validate = LXW_VALIDATION_TYPE_LIST;
  list.value_list = const_cast<char**>(choices);
  worksheet_data_validation_range(data, 3, 9, 3, 9, &list);

  lxw_worksheet* summary = book.sheet("Summary");
  worksheet_write_number(summary, 0, 1, 1, nullptr);
  worksheet_write_string(summary, 1, 1, "date here", nullptr);
  worksheet_write_number(summary, 3, 1, 0, bold);
  worksheet_write_formula_num(summary, 3, 2, "=B4*10", money, 0);
  worksheet_merge_range(summary, 3, 3, 3, 4, "merged", bold);
  worksheet_write_formula_num(summary, 3, 5, "=C4+$B$1", nullptr, 1);
  worksheet_write_string(summary, 3, 6, "no", nullptr);
  worksheet_write_formula_num(summary, 1, 13, "=SUM(C4:C30)", nullptr, 0);
  lxw_conditional_format big = {};
  big.type = LXW_CONDITIONAL_TYPE_CELL;
  big.criteria = LXW_CONDITIONAL_CRITERIA_GREATER_THAN_OR_EQUAL_TO;
  big.value = 100;
  big.format = red;
  worksheet_conditional_format_range(summary, 3, 2, 3, 2, &big);
  worksheet_data_validation_range(summary, 3, 6, 3, 6, &list);
  book.define_name("Monitoring", "=Summary!$B$4:$G$4").define_name("ExtractDate", "=Summary!$B$2");

  book.cell("Notes", 0, 0, "notes").select("Notes", 6, 1, 6, 1).activate("Notes");
  worksheet_set_first_sheet(summary);
  book.close();
}

// Fills the template of write_fill_template the way the export does: table
// "Patients" and named range "Monitoring" get `records` rows (resized when
// more than one, then filled down from the template row with the values of
// the mapped columns), "ExtractDate" a text; then saved.
// Record i (from 1): Id i, Name "name i" (record 2: a text beginning
// with "=", record 3: no value), Score 10*i, Choice "yes" for odd i else
// "no"; Monitoring gets i in its first column.
inline void fill_scenario(const std::string& template_path, const std::string& output_path, int records) {
  auto book = engine::open_document(template_path);
  int last_row = 4 + records - 1;
  if (records >= 2) book->resize_table("Data", "Patients", xlsx::CellRange{3, 2, last_row, 11});
  auto patient = [](std::size_t row, std::vector<engine::CellValue>& values) {
    const auto i = static_cast<std::int64_t>(row) + 1;
    values[0] = i;
    values[1] = "name " + std::to_string(i);
    if (i == 2) values[1] = std::string("=HYPERLINK(\"http://x\")");
    if (i == 3) values[1] = std::monostate{};
    values[2] = 10.0 * static_cast<double>(i);
    values[3] = std::string(i % 2 ? "yes" : "no");
  };
  book->fill("Data", xlsx::CellRange{4, 2, last_row, 11}, engine::RowValues{{2, 3, 4, 10}, patient});

  const engine::NamedRange monitoring = *book->find_name("Monitoring");
  if (records >= 2) book->set_name("Monitoring", monitoring.sheet, xlsx::CellRange{4, 2, last_row, 7});
  book->fill(monitoring.sheet, xlsx::CellRange{4, 2, last_row, 7},
             engine::RowValues{{2}, [](std::size_t row, std::vector<engine::CellValue>& values) {
                         values[0] = static_cast<std::int64_t>(row) + 1;
                       }});
  const engine::NamedRange date = *book->find_name("ExtractDate");
  book->write(date.sheet, date.range, std::string("2025-01-31 23:30"));
  book->save(output_path);
}

// The template of write_fill_template as template.xlsx in `folder`, filled
// with `records` rows by fill_scenario as filled.xlsx, whose path it returns.
inline std::string filled_scenario(const ScratchDir& folder, int records) {
  const std::string template_path = folder.file("template.xlsx");
  const std::string output_path = folder.file("filled.xlsx");
  write_fill_template(template_path);
  fill_scenario(template_path, output_path, records);
  return output_path;
}

}  // namespace ov::test
