// The mapping configuration: which fields an inclusion record has (sheet
// Inclusions_Mapping) and which organization fields the export places
// (sheet Organizations_Mapping), read from the configuration workbook.
//
// Each row of Inclusions_Mapping is parsed once, where the sheet is read,
// into a FieldDefinition: the field mapping reads its typed members and never
// looks a column up by name again.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dashboard/mapping/custom_functions.h"
#include "dashboard/mapping/questionnaires.h"
#include "platform/error.h"
#include "platform/console/console.h"
#include "platform/json/value.h"
#include "platform/json/value_paths.h"

namespace ov {

// The mapping sheets' names in the configuration workbook.
inline constexpr const char* INCLUSIONS_MAPPING_TABLE_NAME = "Inclusions_Mapping";
inline constexpr const char* ORGANIZATIONS_MAPPING_TABLE_NAME = "Organizations_Mapping";

// Where a field's raw value comes from.
enum class FieldSource {
  Calculated,     // source_name "Calculated": a custom function of earlier fields
  Questionnaire,  // source_id "q_id=…", "q_name=…" or "q_category=…": a questionnaire's answers
  Record,         // source_id "record": the patient's record
  Inclusion,      // source_id "inclusion": the service's inclusion object
  Request,        // source_id "request": the laboratory request
  SixMonthVisit,  // source_id "6_month_visit": the six-month visit data
  None,           // no known source: the field holds "$$$$ Unknown Source Type: None"
};

// The field_condition column: the name of a boolean field of the same record
// that gates the field.
struct FieldCondition {
  enum class Kind {
    None,     // no condition (an empty cell, or a value that counts as not set)
    Field,    // `field` names the gating field
    Invalid,  // a value that names no field (a list, a number): "$$$$ Condition Field Error"
  };
  Kind kind = Kind::None;
  std::string field;
};

// One kept row of Inclusions_Mapping.
struct FieldDefinition {
  std::string name;   // field_name, its trailing comment removed and trimmed
  std::string group;  // field_group; DEFAULT_FIELD_GROUP when the column is missing or the cell empty
  FieldSource source = FieldSource::None;
  QuestionnaireKey questionnaire_key = QuestionnaireKey::Id;  // Questionnaire: what source_value names
  std::string source_value;  // after a questionnaire's prefix its id, name or category; the whole
                             // source_id when it names no source
  std::string source_type;   // the source's keyword as log lines name it ("q_id", "record"), or "None"
  ValuePath path;            // field_path: the value path in the source
  CustomFunction function;   // Calculated: source_id's function over field_path's arguments
  FieldCondition condition;
  std::optional<Json> true_if_any;           // when set
  std::optional<Json> value_labels;          // when set
  std::optional<std::string> field_template;  // a non-empty text; any other cell is ignored
  // The row by column name as the export's column mappings read it: every
  // named column (empty cells null), with field_name cleaned, the JSON
  // columns decoded, and source_type and source_value added. The export's
  // tables name their column of the sheet freely, so this stays a map.
  Json sheet_row;
};

// The group a field is filed under when the sheet has no field_group column
// or the cell is empty.
inline constexpr const char* DEFAULT_FIELD_GROUP = "Extended_Fields";

// An organization mapping row: column name to cell value, as stored.
using OrganizationMappingRow = Json;

// A fatal configuration error; what() is the exact text shown to the operator.
struct ConfigurationError : Error {
  explicit ConfigurationError(const std::string& message) : Error(ErrorKind::Configuration, message) {}
};

// Read the workbook `<config_folder>/Orvanel_Dashboard_Config.xlsx`, print
// the count line, and return the list. Failures are logged at CRITICAL,
// printed in bold red and thrown as ConfigurationError.
std::vector<FieldDefinition> read_inclusions_mapping_config(console::Console& console,
                                                            const std::string& config_folder);
std::vector<OrganizationMappingRow> read_organizations_mapping_config(console::Console& console,
                                                                      const std::string& config_folder);

// Parses one row of Inclusions_Mapping (column name -> cell value, as read)
// that `source_name` does not drop; `row_number` is the sheet's. A bad cell
// fails as the loader does, with the row's message.
FieldDefinition parse_field_definition(console::Console& console, Json row, int row_number);

// The rows of the definitions, in order, as the export reads them.
std::vector<Json> inclusions_mapping_rows(const std::vector<FieldDefinition>& definitions);

// Both sheets, as one run reads them once before any worker starts; read-only
// afterwards, so every thread may read them without a lock.
struct MappingConfiguration {
  std::vector<FieldDefinition> inclusions;
  std::vector<OrganizationMappingRow> organizations;
};

// Reads both sheets of the workbook in `config_folder`, inclusions first.
MappingConfiguration read_mapping_configuration(console::Console& console, const std::string& config_folder);

// Helpers exposed for tests.
std::string clean_field_name(const std::string& name);

}  // namespace ov
