// The two export templates and the demo centre-mapping workbook.
//
// Each target that receives records holds a header row and exactly one
// template row: the export repeats that row (formats, formulas, conditional
// formats) over as many rows as there are records and then writes values
// into the mapped columns only, so the formula columns keep computing. The
// rows below every target stay empty for the same reason.
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "config_model.h"
#include "make_config.h"
#include "platform/xlsx/cell_ref.h"
#include "sheet_writer.h"

namespace ov::make_config {
namespace {

// Colours are written as 0xRRGGBB. The grey fill marks the calculated columns, and the note on the
// Accueil sheet explains it to the reader, so the two have to change together.
constexpr lxw_color_t kNavy = 0x1F4E78;
constexpr lxw_color_t kFormulaFill = 0xEDEDED;

// The formats used throughout one template. They belong to the workbook in wb, which frees them
// when it is closed, so a set must not be used after workbook_close or with another workbook.
struct TemplateFormats {
  lxw_workbook* wb;
  lxw_format* title;
  lxw_format* label;
  lxw_format* variable;
  lxw_format* note;
  lxw_format* header;
  lxw_format* orange_fill;
  lxw_format* red_text;

  // Makes a new format for one cell of a template row. An empty number format leaves the General
  // format in place, and the hairline border is applied in either case, so even a blank cell has a
  // format to carry.
  lxw_format* cell(const std::string& number_format, bool formula) {
    lxw_format* f = workbook_add_format(wb);
    if (!number_format.empty()) format_set_num_format(f, number_format.c_str());
    if (formula) format_set_bg_color(f, kFormulaFill);
    format_set_border(f, LXW_BORDER_HAIR);
    return f;
  }
};

// Call this once per workbook, before any sheet is filled. The last two formats, orange_fill and
// red_text, are meant for conditional formats: they are laid over a cell's own format when its
// condition holds.
TemplateFormats make_template_formats(lxw_workbook* wb) {
  TemplateFormats f{};
  f.wb = wb;
  f.title = workbook_add_format(wb);
  format_set_bold(f.title);
  format_set_font_size(f.title, 16);
  format_set_font_color(f.title, kNavy);
  f.label = workbook_add_format(wb);
  format_set_bold(f.label);
  f.variable = workbook_add_format(wb);
  format_set_bold(f.variable);
  format_set_font_color(f.variable, kNavy);
  format_set_border(f.variable, LXW_BORDER_THIN);
  f.note = workbook_add_format(wb);
  format_set_italic(f.note);
  format_set_font_color(f.note, 0x595959);
  f.header = workbook_add_format(wb);
  format_set_bold(f.header);
  // Long headers wrap inside the taller header row that write_target sets.
  format_set_text_wrap(f.header);
  format_set_align(f.header, LXW_ALIGN_VERTICAL_TOP);
  format_set_bg_color(f.header, kNavy);
  format_set_font_color(f.header, LXW_COLOR_WHITE);
  f.orange_fill = workbook_add_format(wb);
  format_set_bg_color(f.orange_fill, 0xFCE4D6);
  format_set_font_color(f.orange_fill, 0x9C5700);
  f.red_text = workbook_add_format(wb);
  format_set_bold(f.red_text);
  format_set_font_color(f.red_text, 0xC00000);
  return f;
}

// The tables count rows and columns from 1, as Excel shows them, while libxlsxwriter counts from
// 0. Both arguments must be at least 1: the result types are unsigned, so 0 would wrap round to
// the largest value.
lxw_row_t row0(int row1) { return static_cast<lxw_row_t>(row1 - 1); }
lxw_col_t col0(int col1) { return static_cast<lxw_col_t>(col1 - 1); }

// Column position (1-based) of a column by its header in a table.
int column_of(const ExportTable& t, const std::string& header) {
  // The first match wins, and the result counts from 1. An unknown header throws, so renaming a
  // column in the model without adapting the templates stops the generator instead of formatting
  // or plotting the wrong column.
  for (std::size_t i = 0; i < t.columns.size(); ++i)
    if (t.columns[i].header == header) return static_cast<int>(i) + 1;
  throw std::runtime_error("no column " + header + " in " + t.target);
}
int field_column(const ExportTable& t, const std::string& field) {
  // Same search as column_of, by the field a column is mapped to instead of by its visible header.
  for (std::size_t i = 0; i < t.columns.size(); ++i)
    if (t.columns[i].field == field) return static_cast<int>(i) + 1;
  throw std::runtime_error("no field " + field + " in " + t.target);
}

// Header and template row of a target. As a table (ListObject) when
// `as_table`, else plain header cells and a defined name over the template
// row.
void write_target(lxw_workbook* wb, lxw_worksheet* ws, TemplateFormats& f, const ExportTable& t, bool as_table) {
  // Sets the header height, then the table or the named row, then fills the template row cell by
  // cell. The target starts in column A and takes two rows: with header_row 4 the template row is
  // 5.
  const int header_row = t.header_row;
  const int template_row = header_row + 1;
  const int width = static_cast<int>(t.columns.size());
  check(worksheet_set_row(ws, row0(header_row), 45, nullptr), "header height");
  if (as_table) {
    // The vector gets its full size at once, so the pointers collected in column_list stay valid;
    // growing it inside the loop could move the elements.
    std::vector<lxw_table_column> columns(t.columns.size());
    std::vector<lxw_table_column*> column_list;
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
      columns[i] = lxw_table_column{};
      // The library's structure takes a plain char pointer. The text belongs to the table t, which
      // outlives the call that reads it.
      columns[i].header = const_cast<char*>(t.columns[i].header.c_str());
      columns[i].header_format = f.header;
      column_list.push_back(&columns[i]);
    }
    // libxlsxwriter finds the end of the column list by this null pointer, so it has to come last.
    column_list.push_back(nullptr);
    lxw_table_options options{};
    options.name = const_cast<char*>(t.target.c_str());
    options.style_type = LXW_TABLE_STYLE_TYPE_MEDIUM;
    options.style_type_number = 2;
    options.columns = column_list.data();
    // The range covers the header and the single template row. The last column is col0(width)
    // because both corners are included: ten columns run from 0 to 9.
    check(worksheet_add_table(ws, row0(header_row), 0, row0(template_row), col0(width), &options), "add table");
  } else {
    for (int c = 1; c <= width; ++c)
      write_cell(ws, header_row - 1, c - 1, text(t.columns[static_cast<std::size_t>(c - 1)].header), f.header);
    // The sheet name is quoted because it may hold blanks, hyphens or accents. The addresses are
    // absolute, so the name means the same cells wherever it is used: with three columns and
    // template row 5 the range is $A$5:$C$5.
    const std::string ref = "='" + std::string(t.sheet) + "'!$A$" + std::to_string(template_row) + ":$" +
                            xlsx::column_letters(width) + "$" + std::to_string(template_row);
    check(workbook_define_name(wb, t.target.c_str(), ref.c_str()), "define name");
  }
  for (int c = 1; c <= width; ++c) {
    const ExportColumn& column = t.columns[static_cast<std::size_t>(c - 1)];
    // A column with a formula gets the grey fill and the formula itself; one without gets an empty
    // formatted cell for the export to fill.
    const bool is_formula = !column.formula.empty();
    lxw_format* cell = f.cell(column.number_format, is_formula);
    check(worksheet_set_column(ws, col0(c), col0(c), column.width, nullptr), "column width");
    // The formula is resolved for the template row's own number. The blank cell in the other
    // branch needs its format, since libxlsxwriter ignores a blank written without one.
    if (is_formula)
      check(worksheet_write_formula(ws, row0(template_row), col0(c), resolve_formula(t, column, template_row).c_str(), cell),
            "template formula");
    else
      check(worksheet_write_blank(ws, row0(template_row), col0(c), cell), "template cell");
  }
}

// A data sheet prints one page wide, in landscape, with its title and
// header rows on every page: however many records fill it, no column and
// no part of the title goes to a page of its own.
void print_setup(lxw_worksheet* ws, const ExportTable& t) {
  worksheet_set_landscape(ws);
  worksheet_set_paper(ws, 9);  // A4
  // One page wide and 0 pages high, where 0 leaves the number of pages open.
  worksheet_fit_to_pages(ws, 1, 0);
  // Repeats everything from the sheet's first row to the header: with header_row 4 these are rows
  // 1 to 4, title and note included.
  check(worksheet_repeat_rows(ws, 0, row0(t.header_row)), "repeat rows");
}

// A front sheet prints on one page.
void print_on_one_page(lxw_worksheet* ws) {
  // The second 1 limits the height as well, so the sheet is scaled down until its figures and
  // charts fit.
  worksheet_set_paper(ws, 9);
  worksheet_fit_to_pages(ws, 1, 1);
}

// Delays beyond a month stand out; so do premature terminations.
void highlight(lxw_worksheet* ws, TemplateFormats& f, const ExportTable& t, const std::string& delay_header) {
  // Both rules are attached to the template row alone and reach the other rows when the export
  // repeats it. The table must have the given delay column and a "Sortie prématurée" column, or
  // column_of throws.
  const int template_row = t.header_row + 1;
  lxw_conditional_format late{};
  late.type = LXW_CONDITIONAL_TYPE_CELL;
  late.criteria = LXW_CONDITIONAL_CRITERIA_GREATER_THAN;
  // The comparison is strict: a delay of 30 days stays plain and 31 turns orange.
  late.value = 30;
  late.format = f.orange_fill;
  check(worksheet_conditional_format_cell(ws, row0(template_row), col0(column_of(t, delay_header)), &late), "conditional format");
  lxw_conditional_format terminated{};
  terminated.type = LXW_CONDITIONAL_TYPE_CELL;
  terminated.criteria = LXW_CONDITIONAL_CRITERIA_EQUAL_TO;
  // The value is an Excel expression, so the text needs its own quotes inside the C string;
  // without them Excel would read Oui as a name.
  terminated.value_string = const_cast<char*>("\"Oui\"");
  terminated.format = f.red_text;
  check(worksheet_conditional_format_cell(ws, row0(template_row), col0(column_of(t, "Sortie prématurée")), &terminated),
        "conditional format");
}

void sheet_title(lxw_worksheet* ws, TemplateFormats& f, const std::string& title, const std::string& note) {
  // Title and note take A1 and A2, so a target on the same sheet needs a header_row of 3 or more.
  write_cell(ws, 0, 0, text(title), f.title);
  write_cell(ws, 1, 0, text(note), f.note);
}

// A labelled single cell filled by a Variable row of Excel_Sheets.
void variable_cell(lxw_workbook* wb, lxw_worksheet* ws, TemplateFormats& f, const std::string& sheet, int row,
                   const std::string& label, const std::string& name, const std::string& placeholder) {
  // The row counts from 1, as in the defined name, while write_cell counts from 0. For row 4 of
  // Accueil the label goes to A4, the placeholder to B4, and the name refers to 'Accueil'!$B$4.
  // The placeholder shows the expected form of the value until the export replaces it.
  write_cell(ws, row - 1, 0, text(label), f.label);
  write_cell(ws, row - 1, 1, text(placeholder), f.variable);
  const std::string ref = "='" + sheet + "'!$B$" + std::to_string(row);
  check(workbook_define_name(wb, name.c_str(), ref.c_str()), "define variable name");
}

void figure(lxw_worksheet* ws, TemplateFormats& f, int row, const std::string& label, const std::string& formula) {
  // Label in column A, formula in column B of the same row, counted from 1.
  write_cell(ws, row - 1, 0, text(label), f.label);
  check(worksheet_write_formula(ws, row0(row), 1, formula.c_str(), nullptr), "front formula");
}

std::string column_range(const ExportTable& t, const std::string& field) {
  // Runs from the template row far down the sheet, so that a front-sheet count takes in the
  // records once the target is filled: for column B and header_row 4 it gives $B$5:$B$100000.
  // Records below row 100000 would not be counted. There is no leading equals sign because the
  // range is placed inside a function call, unlike the result of template_row_cells.
  const std::string letters = xlsx::column_letters(field_column(t, field));
  return "'" + t.sheet + "'!$" + letters + "$" + std::to_string(t.header_row + 1) + ":$" + letters + "$100000";
}

// ---- Charts ----------------------------------------------------------------
//
// Every series plots a column of a target's template row ("'Centres'!$C$5:$C$5"):
// the export makes a reference that covers a target's data rows run down to
// its last filled row, as Excel does when a table grows under a chart, so a
// chart of the template plots every record once filled.

std::string template_row_cells(const ExportTable& t, int column) {
  const std::string letters = xlsx::column_letters(column), row = std::to_string(t.header_row + 1);
  return "='" + t.sheet + "'!$" + letters + "$" + row + ":$" + letters + "$" + row;
}

// A series of `chart` over one column of `t`, named by that column's header
// cell.
lxw_chart_series* add_series(lxw_chart* chart, const ExportTable& t, int category_column, int value_column) {
  // Categories and values come from the same template row, so both ranges grow by the same number
  // of rows and stay paired.
  const std::string categories = template_row_cells(t, category_column);
  const std::string values = template_row_cells(t, value_column);
  lxw_chart_series* series = chart_add_series(chart, categories.c_str(), values.c_str());
  if (!series) throw std::runtime_error("cannot add a chart series over " + values);
  // This call takes the bare sheet name and positions from 0, not a quoted reference. Naming the
  // series by its header cell makes the legend follow the header's text.
  chart_series_set_name_range(series, t.sheet.c_str(), row0(t.header_row), col0(value_column));
  return series;
}

void style_chart(lxw_chart* chart, const char* title) {
  chart_title_set_name(chart, title);
  lxw_chart_font title_font{};
  title_font.size = 12;
  title_font.bold = LXW_TRUE;
  title_font.color = kNavy;
  chart_title_set_name_font(chart, &title_font);
}

// The cumulative number of patients included, day by day: the inclusion day
// against the patients included on or before it.
lxw_chart* cumulative_inclusions_chart(lxw_workbook* wb, const ExportTable& follow_up) {
  // A scatter chart has a numeric horizontal axis, so days are spaced by their real distance,
  // which a category axis would not do. The row order does not alter the curve: each point carries
  // its own day and total, and patients included on the same day fall on the same point.
  lxw_chart* chart = workbook_add_chart(wb, LXW_CHART_SCATTER_STRAIGHT);
  style_chart(chart, "Inclusions cumulées");
  lxw_chart_series* series = add_series(chart, follow_up, column_of(follow_up, kInclusionDayHeader),
                                        column_of(follow_up, kCumulativeInclusionsHeader));
  lxw_chart_line line{};
  line.color = kNavy;
  line.width = 2.25;
  chart_series_set_line(series, &line);
  // The days are Excel date numbers, which the axis would otherwise show as plain numbers.
  chart_axis_set_num_format(chart->x_axis, "mm/yyyy");
  chart_axis_set_name(chart->x_axis, "Date d'inclusion");
  chart_axis_set_name(chart->y_axis, "Patients inclus");
  // With a single series a legend would add nothing to the title.
  chart_legend_set_position(chart, LXW_CHART_LEGEND_NONE);
  return chart;
}

void centre_axis(lxw_chart* chart) {
  // Slanted small labels leave room for long centre names under neighbouring bars.
  lxw_chart_font labels{};
  labels.rotation = -45;
  labels.size = 8;
  chart_axis_set_num_font(chart->x_axis, &labels);
}

// Included patients per centre, one bar each.
lxw_chart* inclusions_per_centre_chart(lxw_workbook* wb, const ExportTable& centres) {
  lxw_chart* chart = workbook_add_chart(wb, LXW_CHART_COLUMN);
  style_chart(chart, "Patients inclus par centre");
  // One series over two columns found by header, so the centres table may be reordered as long as
  // "Centre" and "Inclus" keep their names.
  lxw_chart_series* series = add_series(chart, centres, column_of(centres, "Centre"), column_of(centres, "Inclus"));
  lxw_chart_fill fill{};
  fill.color = kNavy;
  chart_series_set_fill(series, &fill);
  centre_axis(chart);
  chart_legend_set_position(chart, LXW_CHART_LEGEND_NONE);
  return chart;
}

// Each centre's patients by status, stacked: pre-included, included,
// terminated early.
lxw_chart* patients_by_status_chart(lxw_workbook* wb, const ExportTable& centres) {
  lxw_chart* chart = workbook_add_chart(wb, LXW_CHART_COLUMN_STACKED);
  style_chart(chart, "Patients par statut et par centre");
  const int centre = column_of(centres, "Centre");
  // The order of this list is the stacking order, from the axis upwards, and the order of the
  // legend. Both templates pass their own centres table here, so both tables need these three
  // headers as well as "Centre".
  const std::pair<const char*, lxw_color_t> statuses[] = {
      {"Pré-inclus", 0x9DC3E6}, {"Inclus", kNavy}, {"Sorties prématurées", 0xC00000}};
  for (const auto& [header, color] : statuses) {
    lxw_chart_series* series = add_series(chart, centres, centre, column_of(centres, header));
    lxw_chart_fill fill{};
    fill.color = color;
    chart_series_set_fill(series, &fill);
  }
  centre_axis(chart);
  chart_legend_set_position(chart, LXW_CHART_LEGEND_BOTTOM);
  return chart;
}

void place_chart(lxw_worksheet* ws, int row1, int col1, lxw_chart* chart) {
  lxw_chart_options options{};
  // The default chart of 480 by 288 pixels becomes 600 by about 317, which is just under 16 rows
  // of the default 20 pixels. Charts stacked in one column therefore need starting rows at least
  // 16 apart.
  options.x_scale = 1.25;
  options.y_scale = 1.1;
  // The chart keeps its place and size when rows or columns beneath it are resized.
  options.object_position = LXW_OBJECT_DONT_MOVE_DONT_SIZE;
  check(worksheet_insert_chart_opt(ws, row0(row1), col0(col1), chart, &options), "insert chart");
}

}  // namespace

// Builds the workbook in memory and saves it at the end: the sheets first, then their contents,
// then the chart sheet. The front sheet's formulas and the chart refer to the other sheets by
// name, so the names come from the same tables that fill them.
void write_extended_template(const std::string& path) {
  lxw_workbook* wb = workbook_new(path.c_str());
  if (!wb) throw std::runtime_error("cannot create " + path);
  set_fixed_properties(wb, "Orvanel – tableau de bord étendu", "Modèle d'export");
  TemplateFormats f = make_template_formats(wb);
  const ExportTable inclusions = extended_inclusions();
  const ExportTable centres = extended_centres();

  // The order of these calls is the order of the tabs.
  lxw_worksheet* front = workbook_add_worksheet(wb, "Accueil");
  lxw_worksheet* inc = workbook_add_worksheet(wb, inclusions.sheet.c_str());
  lxw_worksheet* org = workbook_add_worksheet(wb, centres.sheet.c_str());

  sheet_title(front, f, "Étude Orvanel – tableau de bord étendu",
              "Rempli par ov_dashboard à partir de orvanel_inclusions.json et orvanel_organizations.json.");
  variable_cell(wb, front, f, "Accueil", 4, "Extraction du (heure de Paris)", "ExtractDate", "jj/mm/aaaa hh:mm");
  variable_cell(wb, front, f, "Accueil", 5, "Extraction (UTC)", "ExtractDateUtc", "aaaa-mm-jj hh:mm UTC");
  figure(front, f, 7, "Patients", "=COUNTA(" + column_range(inclusions, "Pseudo") + ")");
  // COUNTIF compares the whole cell, so "INCLUSE" counts neither "PRÉ-INCLUSE" nor "INCLUSE - AP".
  figure(front, f, 8, "Inclus (hors sorties)", "=COUNTIF(" + column_range(inclusions, "Inclusion_Status") + ",\"INCLUSE\")");
  // The asterisk stands for any beginning, so terminated patients count whether they were included
  // or pre-included.
  figure(front, f, 9, "Sorties prématurées", "=COUNTIF(" + column_range(inclusions, "Inclusion_Status") + ",\"* - AP\")");
  figure(front, f, 10, "Centres", "=COUNTA(" + column_range(centres, "name") + ")");
  // write_cell counts rows from 0, so this note lands in row 12, one row below the last figure but
  // one.
  write_cell(front, 11, 0, text("Colonnes grisées: calculées par le modèle (délais, indicateurs)."), f.note);
  check(worksheet_set_column(front, 0, 0, 34, nullptr), "column width");
  check(worksheet_set_column(front, 1, 1, 24, nullptr), "column width");

  sheet_title(inc, f, "Inclusions – tous les champs", "Une ligne par patient, triée par centre puis pseudo.");
  write_target(wb, inc, f, inclusions, true);
  highlight(inc, f, inclusions, "Délai pré-inclusion → inclusion (j)");
  // The split falls directly below the header: with header_row 4 the top four rows stay in view,
  // along with the first six columns.
  worksheet_freeze_panes(inc, row0(inclusions.header_row + 1), 6);
  print_setup(inc, inclusions);

  sheet_title(org, f, "Centres", "Compteurs du service et centre d'affectation.");
  write_target(wb, org, f, centres, true);
  worksheet_freeze_panes(org, row0(centres.header_row + 1), 1);
  print_setup(org, centres);
  print_on_one_page(front);

  // Added after the worksheets, so it is the last tab and does not shift their positions.
  lxw_chartsheet* chart_sheet = workbook_add_chartsheet(wb, "Graphique");
  if (!chart_sheet) throw std::runtime_error("cannot add the chart sheet");
  check(chartsheet_set_chart(chart_sheet, patients_by_status_chart(wb, centres)), "chart sheet");

  worksheet_activate(front);
  // Row 3 and column 1 counted from 0 are cell B4, the extraction date.
  worksheet_set_selection(front, 3, 1, 3, 1);
  // Closing writes the file and frees the workbook with its sheets, formats and charts, so nothing
  // obtained from wb may be used afterwards. A failed save throws through check.
  check(workbook_close(wb), "save extended template");
}

// Follows the same steps as the extended template, with the charts placed on the front sheet
// instead of on a sheet of their own.
void write_monitoring_template(const std::string& path) {
  lxw_workbook* wb = workbook_new(path.c_str());
  if (!wb) throw std::runtime_error("cannot create " + path);
  set_fixed_properties(wb, "Orvanel – suivi des inclusions", "Modèle d'export");
  TemplateFormats f = make_template_formats(wb);
  const ExportTable follow_up = monitoring_follow_up();
  const ExportTable pre = monitoring_pre_inclusions();
  const ExportTable centres = monitoring_centres();

  lxw_worksheet* front = workbook_add_worksheet(wb, "Synthèse");
  lxw_worksheet* fu = workbook_add_worksheet(wb, follow_up.sheet.c_str());
  lxw_worksheet* pr = workbook_add_worksheet(wb, pre.sheet.c_str());
  lxw_worksheet* org = workbook_add_worksheet(wb, centres.sheet.c_str());

  sheet_title(front, f, "Étude Orvanel – suivi des inclusions", "Document de travail du comité de pilotage.");
  write_cell(front, 3, 0, text("Extraction"), f.label);
  write_cell(front, 3, 1, text("Extraction du jj/mm/aaaa à hh:mm"), f.variable);
  // The name has to point at the cell written just above: row 3 and column 1 from 0 are B4. Moving
  // the cell means changing this reference too.
  check(workbook_define_name(wb, "ExtractDate", "='Synthèse'!$B$4"), "define variable name");
  figure(front, f, 6, "Patients inclus", "=COUNTA(" + column_range(follow_up, "Pseudo") + ")");
  figure(front, f, 7, "Pré-inclusions en attente", "=COUNTA(" + column_range(pre, "Pseudo") + ")");
  // Counts within the follow-up sheet's rows, so terminated patients listed elsewhere are not part
  // of this figure.
  figure(front, f, 8, "Sorties prématurées (inclus)", "=COUNTIF(" + column_range(follow_up, "Inclusion_Status") + ",\"* - AP\")");
  figure(front, f, 9, "Centres actifs", "=COUNTA(" + column_range(centres, "Center_Name") + ")");
  check(worksheet_set_column(front, 0, 0, 32, nullptr), "column width");
  check(worksheet_set_column(front, 1, 1, 44, nullptr), "column width");

  sheet_title(fu, f, "Suivi des inclusions", "Patients inclus, les plus récents d'abord. Délai en jours entre pré-inclusion et inclusion.");
  write_target(wb, fu, f, follow_up, true);
  highlight(fu, f, follow_up, "Délai d'inclusion (j)");
  worksheet_freeze_panes(fu, row0(follow_up.header_row + 1), 2);
  print_setup(fu, follow_up);

  sheet_title(pr, f, "Pré-inclusions en attente", "Les plus anciennes d'abord; ancienneté en jours à la date du jour.");
  // This target is a plain range with a defined name, not an Excel table, so its header cells are
  // written directly.
  write_target(wb, pr, f, pre, false);
  lxw_conditional_format old{};
  old.type = LXW_CONDITIONAL_TYPE_CELL;
  old.criteria = LXW_CONDITIONAL_CRITERIA_GREATER_THAN;
  // Waiting patients are marked later than the 30 days used by highlight: an age of 60 stays plain
  // and 61 turns orange.
  old.value = 60;
  old.format = f.orange_fill;
  check(worksheet_conditional_format_cell(pr, row0(pre.header_row + 1), col0(column_of(pre, "Ancienneté (j)")), &old),
        "conditional format");
  print_setup(pr, pre);

  sheet_title(org, f, "Centres", "Centres ayant au moins un patient.");
  write_target(wb, org, f, centres, true);
  print_setup(org, centres);
  // Beside the figures, where no target grows under them.
  place_chart(front, 2, 4, cumulative_inclusions_chart(wb, follow_up));
  // The charts start at rows 2, 19 and 36 of column D. The 17 rows between starts exceed the
  // nearly 16 that a chart covers, so they do not overlap at the default row height.
  place_chart(front, 19, 4, inclusions_per_centre_chart(wb, centres));
  place_chart(front, 36, 4, patients_by_status_chart(wb, centres));
  print_on_one_page(front);

  // The workbook opens on the follow-up sheet, not on the front sheet, with the cursor in column B
  // of the first data row.
  worksheet_activate(fu);
  worksheet_set_selection(fu, row0(follow_up.header_row + 1), 1, row0(follow_up.header_row + 1), 1);
  check(workbook_close(wb), "save monitoring template");
}

// Writes a single plain sheet with no template row, names or table: a header row and one row per
// organization.
void write_center_mapping(const std::string& path) {
  lxw_workbook* wb = workbook_new(path.c_str());
  if (!wb) throw std::runtime_error("cannot create " + path);
  set_fixed_properties(wb, "Orvanel – correspondance organisations / centres", "Démonstration");
  lxw_format* header = workbook_add_format(wb);
  format_set_bold(header);
  lxw_worksheet* ws = workbook_add_worksheet(wb, "Org_Center_Mapping");
  // Names as an operator types them: case and blanks need not match the
  // service. The Brest centre is left out on purpose, so the demo shows the
  // "not mapped" message.
  const std::vector<Row> rows = {
      {text("CHU de Nantes – Hôtel-Dieu"), text("Nantes – CHU"), text("Nantes")},
      {text("Hôpital Européen Georges-Pompidou"), text("Paris – HEGP"), text("Paris")},
      {text("Centre Léon Bérard"), text("Lyon – Léon Bérard"), text("Lyon")},
      {text("CHU de Besançon – Hôpital Jean-Minjoz"), text("Besançon – CHU"), text("Besançon")},
      {text("Hôpital de la Croix-Rousse"), text("Lyon – Croix-Rousse"), text("Lyon")},
      {text("Hôpital privé d'Antony"), text("Antony – HPA"), text("Antony")},
      {text("Centre hospitalier de Vichy"), text("Vichy – CH"), text("Vichy")},
      {text("CHU de Saint-Étienne – Hôpital Nord"), text("Saint-Étienne – CHU"), text("Saint-Étienne")},
      {text("Groupe hospitalier Pitié-Salpêtrière"), text("Paris – Pitié-Salpêtrière"), text("Paris")},
      {text("CHU Grenoble Alpes"), text("Grenoble – CHU"), text("La Tronche")},
      {text("INSTITUT CURIE"), text("Paris – Institut Curie"), text("Paris")},
      {text("CH d'Évreux-Vernon"), text("Évreux – CH"), text("Évreux")},
      {text("CHU Amiens-Picardie"), text("Amiens – CHU"), text("Amiens")},
      {text("Hôpital Foch"), text("Suresnes – Foch"), text("Suresnes")},
      {text("CHU d'Angers"), text("Angers – CHU"), text("Angers")},
      {text("Hôpital Bichat – Claude-Bernard"), text("Paris – Bichat"), text("Paris")},
      {text("CHU de Caen – Côte de Nacre"), text("Caen – CHU"), text("Caen")},
      {text("Clinique Sainte-Thérèse"), text("Sète – Sainte-Thérèse"), text("Sète")},
      {text("CH de Châteauroux-Le Blanc"), text("Châteauroux – CH"), text("Châteauroux")},
      {text("CHU de Pointe-à-Pitre"), text("Pointe-à-Pitre – CHU"), text("Pointe-à-Pitre")},
      {text("Centre François Baclesse"), text("Caen – Baclesse"), text("Caen")},
      {text("CHU de Montpellier – Hôpital Lapeyronie"), text("Montpellier – CHU"), text("Montpellier")},
      {text("Hôpital Nord Franche-Comté"), text("Trévenans – HNFC"), text("Trévenans")},
      {text("CHU de Reims – Hôpital Maison-Blanche"), text("Reims – CHU"), text("Reims")},
      {text("Polyclinique du Parc Drevon"), text("Dijon – Parc Drevon"), text("Dijon")},
  };
  // The values of each row follow this header's order: organization, centre, town. Nothing here
  // ties them together by name, so a new column has to be added to the header and to the rows at
  // the same position.
  write_table(ws, {"Organization_Name", "Center_Name", "Ville"}, rows, header);
  check(worksheet_set_column(ws, 0, 0, 46, nullptr), "column width");
  check(worksheet_set_column(ws, 1, 1, 28, nullptr), "column width");
  check(worksheet_set_column(ws, 2, 2, 16, nullptr), "column width");
  // The rows reach the disk with this call, and a failure to save throws instead of leaving the
  // generator to report success.
  check(workbook_close(wb), "save centre mapping");
}

}  // namespace ov::make_config
