// The mapping configuration: which fields an inclusion record has (sheet
// Inclusions_Mapping) and which organization fields the export places
// (sheet Organizations_Mapping), read from the configuration workbook.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/json/value.h"

namespace ov {

// A field definition: every column of its row by name (empty cells null),
// with `field_name` cleaned, `field_path`, `field_condition`, `true_if_any`
// and `value_labels` decoded from JSON (null when absent), and `source_type`
// and `source_value` added (null when absent).
using FieldDefinition = Json;
// An organization mapping row: column name to cell value, as stored.
using OrganizationMappingRow = Json;

// A fatal configuration error; what() is the exact text shown to the operator.
struct ConfigurationError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Read the workbook `<config_folder>/Orvanel_Dashboard_Config.xlsx`, print
// the count line, and return the list. Failures are logged at CRITICAL,
// printed in bold red and thrown as ConfigurationError.
std::vector<FieldDefinition> read_inclusions_mapping_config(console::Console& console,
                                                            const std::string& config_folder);
std::vector<OrganizationMappingRow> read_organizations_mapping_config(console::Console& console,
                                                                      const std::string& config_folder);

// The process-wide lists, filled once by the loaders on the driver thread
// before any worker starts, read-only afterwards.
const std::vector<FieldDefinition>& inclusions_mapping_config();
const std::vector<OrganizationMappingRow>& organizations_mapping_config();
// Load from get_config_path() into the process-wide lists.
void load_inclusions_mapping_config(console::Console& console);
void load_organizations_mapping_config(console::Console& console);

// Helpers exposed for tests.
std::string clean_field_name(const std::string& name);

}  // namespace ov
