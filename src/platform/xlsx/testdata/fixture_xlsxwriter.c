/* Writes fixture_xlsxwriter.xlsx with libxlsxwriter (built and run by make_fixtures.sh). */
#include <xlsxwriter.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  lxw_workbook* wb = workbook_new(argv[1]);
  lxw_worksheet* ws = workbook_add_worksheet(wb, "Data");
  lxw_format* date = workbook_add_format(wb);
  format_set_num_format(date, "yyyy-mm-dd hh:mm:ss");
  lxw_format* bold = workbook_add_format(wb);
  format_set_bold(bold);

  const char* headers[] = {"name", "count", "ratio", "when", "ok", "double", "err"};
  for (int c = 0; c < 7; ++c) worksheet_write_string(ws, 0, c, headers[c], NULL);

  worksheet_write_string(ws, 1, 0, "alpha", NULL);
  worksheet_write_number(ws, 1, 1, 2, NULL);
  worksheet_write_number(ws, 1, 2, 2.5, NULL);
  lxw_datetime when1 = {2024, 3, 1, 8, 30, 0};
  worksheet_write_datetime(ws, 1, 3, &when1, date);
  worksheet_write_boolean(ws, 1, 4, 1, NULL);
  worksheet_write_formula_num(ws, 1, 5, "=B2*2", NULL, 4);
  worksheet_write_formula(ws, 1, 6, "=NA()", NULL);

  lxw_rich_string_tuple run1 = {.format = bold, .string = "bold "};
  lxw_rich_string_tuple run2 = {.format = NULL, .string = "and plain"};
  lxw_rich_string_tuple* runs[] = {&run1, &run2, NULL};
  worksheet_write_rich_string(ws, 2, 0, runs, NULL);
  worksheet_write_number(ws, 2, 1, 3, NULL);
  worksheet_write_number(ws, 2, 2, 0.25, NULL);
  lxw_datetime when2 = {2024, 12, 31, 0, 0, 0};
  worksheet_write_datetime(ws, 2, 3, &when2, date);
  worksheet_write_boolean(ws, 2, 4, 0, NULL);
  worksheet_write_formula_num(ws, 2, 5, "=B3*2", NULL, 6);
  worksheet_write_formula_str(ws, 2, 6, "=IF(B3>2,\"big\",\"small\")", NULL, "big");

  worksheet_write_string(ws, 3, 0, "gamma", NULL);
  worksheet_write_number(ws, 3, 1, -7, NULL);
  worksheet_write_number(ws, 3, 2, -1.5, NULL);
  worksheet_write_formula_num(ws, 3, 5, "=B4*2", NULL, -14);

  lxw_worksheet* table_sheet = workbook_add_worksheet(wb, "Table");
  lxw_table_column id = {.header = "id"}, label = {.header = "label"}, score = {.header = "score"};
  lxw_table_column* columns[] = {&id, &label, &score, NULL};
  lxw_table_options options = {.name = "Inclusions", .columns = columns};
  worksheet_add_table(table_sheet, 0, 0, 2, 2, &options);
  worksheet_write_number(table_sheet, 1, 0, 1, NULL);
  worksheet_write_string(table_sheet, 1, 1, "a", NULL);
  worksheet_write_number(table_sheet, 1, 2, 0.5, NULL);
  worksheet_write_number(table_sheet, 2, 0, 2, NULL);
  worksheet_write_string(table_sheet, 2, 1, "b", NULL);
  worksheet_write_number(table_sheet, 2, 2, 1.5, NULL);

  workbook_define_name(wb, "Total", "=Data!$B$2:$B$4");
  return workbook_close(wb) == LXW_NO_ERROR ? 0 : 1;
}
