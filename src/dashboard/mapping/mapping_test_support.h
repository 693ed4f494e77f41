// Helpers shared by the mapping tests: field definitions made by the
// configuration loader from rows written as the sheet holds them, and the
// log capture to read the log back.
#pragma once

#include <string>
#include <vector>

#include "dashboard/mapping/mapping_config.h"
#include "platform/console/recording_console.h"
#include "platform/testing/log_capture.h"

namespace ov::test {

// One row of Inclusions_Mapping; JSON columns are given as their JSON text,
// nullptr for an empty cell.
struct Def {
  const char* group;
  const char* name;
  const char* source_id;
  const char* path;
  const char* condition = nullptr;
  const char* true_if_any = nullptr;
  const char* labels = nullptr;
  const char* field_template = nullptr;
  const char* source_name = "Service";
};

inline Json cell_or_null(const char* text) { return text ? Json(text) : Json(); }

// The row as the sheet gives it to the loader: column name -> cell text.
inline Json sheet_row(const Def& d) {
  return Json{{"field_name", cell_or_null(d.name)},         {"field_group", cell_or_null(d.group)},
              {"source_name", cell_or_null(d.source_name)}, {"source_id", cell_or_null(d.source_id)},
              {"field_path", cell_or_null(d.path)},         {"field_condition", cell_or_null(d.condition)},
              {"true_if_any", cell_or_null(d.true_if_any)}, {"value_labels", cell_or_null(d.labels)},
              {"field_template", cell_or_null(d.field_template)}};
}

// The definition the loader makes of the row (as row 2 of the sheet).
inline FieldDefinition definition_from_row(const Json& row) {
  console::RecordingConsole console;
  return parse_field_definition(console, row, 2);
}

inline FieldDefinition make_definition(const Def& d) { return definition_from_row(sheet_row(d)); }

inline std::vector<FieldDefinition> make_definitions(const std::vector<Def>& defs) {
  std::vector<FieldDefinition> out;
  for (const auto& d : defs) out.push_back(make_definition(d));
  return out;
}

}  // namespace ov::test
