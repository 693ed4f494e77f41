// The field mapping engine: turns one patient's service data into the fields
// of one inclusion record, as the Inclusions_Mapping sheet describes them.
//
// The field definitions, typed where the sheet is read, are compiled once
// (the record layout planned, references to earlier fields resolved to its
// slots) into a read-only CompiledMapping that any number of worker threads
// may share without a lock.
// Each call of process_inclusions_mapping then builds one record on the
// calling thread.
#pragma once

#include <memory>
#include <vector>

#include "dashboard/mapping/mapping_config.h"
#include "platform/json/value.h"

namespace ov {

namespace mapping_detail {
struct CompiledMappingData;
}

// The field definitions in evaluation form. Cheap to copy (shared, immutable).
struct CompiledMapping {
  std::shared_ptr<const mapping_detail::CompiledMappingData> data;
};

// Compiles the definitions, in sheet order. Never throws for odd cells: what
// a definition gets wrong shows up as a marker value in the records.
CompiledMapping compile_mapping(const std::vector<FieldDefinition>& definitions);

// Evaluates every field definition for one patient and fills
// `output_inclusion` (normally empty at the call): group name -> field name
// -> value, groups in the order of their first field, fields in definition
// order. nullptr stands for a source the caller does not have. Problems in
// the data become marker values or WARNING log lines; never throws for data.
void process_inclusions_mapping(Json& output_inclusion, const Json& inclusion_data, const Json* record_data,
                                const Json* request_data, const Json* all_questionnaires,
                                const Json* six_month_visit_data, const CompiledMapping& mapping);

// Convenience form that compiles the definitions at every call (tests, tools).
void process_inclusions_mapping(Json& output_inclusion, const Json& inclusion_data, const Json* record_data,
                                const Json* request_data, const Json* all_questionnaires,
                                const Json* six_month_visit_data, const std::vector<FieldDefinition>& definitions);

}  // namespace ov
