// The Orvanel study's configuration, as data: the fields of the inclusion
// record (sheet Inclusions_Mapping), the organization fields the export
// shows (Organizations_Mapping), and the columns of every export table. The
// configuration workbook and the two templates are both written from this
// one model, so a column position in the workbook always matches the column
// the template prepared for it.
#pragma once

#include <string>
#include <vector>

namespace ov::make_config {

// One row of Inclusions_Mapping. JSON columns hold JSON text ("" = empty cell).
struct FieldRow {
  std::string group;
  std::string name;          // may carry a trailing comment: "Age (years)"
  std::string source_name;   // "Calculated", "Not Specified" or a description
  std::string source_id;
  std::string path;          // JSON
  std::string condition;     // JSON
  std::string true_if_any;   // JSON
  std::string labels;        // JSON
  std::string field_template;
  std::string header;        // column title in the export templates
  std::string number_format; // cell format of the column in the templates ("" = general)
  int width = 14;            // column width in the templates
};

const std::vector<FieldRow>& inclusion_fields();

// The field name as the loader cleans it (trailing comment removed).
std::string clean_name(const std::string& name);
const FieldRow& field(const std::string& clean_field_name);

// One column of an export table: a mapped field (by cleaned name, or an
// organization field path), or a formula of the template itself.
struct ExportColumn {
  std::string field;          // empty for a formula column
  std::string header;
  std::string formula;        // template formula, with {COL:Name} for the letter of the column
                              // holding field Name and {ROW} for the template row
  std::string number_format;
  int width = 14;
};

struct ExportTable {
  std::string mapping_column;   // the mapping-sheet column holding the positions
  std::string target;           // table or defined name in the template
  std::string sheet;            // template sheet holding it
  int header_row = 3;           // 1-based row of the header; the template row follows
  std::vector<ExportColumn> columns;
};

// The inclusion and organization tables of both templates.
ExportTable extended_inclusions();
ExportTable extended_centres();
ExportTable monitoring_follow_up();
ExportTable monitoring_pre_inclusions();
ExportTable monitoring_centres();

std::vector<ExportTable> inclusion_tables();
std::vector<ExportTable> organization_tables();

// Organization fields (Organizations_Mapping field_name, dotted paths).
const std::vector<std::string>& organization_fields();

// The follow-up table's columns that the curve of cumulative inclusions
// plots.
inline constexpr const char* kInclusionDayHeader = "Jour";
inline constexpr const char* kCumulativeInclusionsHeader = "Inclusions cumulées";

// The 1-based position of the column with that header.
int column_position(const ExportTable& table, const std::string& header);

// The formula of a column with its placeholders resolved for the given table
// row: {COL:field} and {HEAD:header} give a column's letters, {ROW} the row.
std::string resolve_formula(const ExportTable& table, const ExportColumn& column, int row);

}  // namespace ov::make_config
