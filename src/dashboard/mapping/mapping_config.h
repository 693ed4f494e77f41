// The mapping configuration: which fields an inclusion record has (sheet
// Inclusions_Mapping) and which organization fields the export places
// (sheet Organizations_Mapping), read from the configuration workbook.
#pragma once

#include <string>
#include <vector>

#include "platform/error.h"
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
