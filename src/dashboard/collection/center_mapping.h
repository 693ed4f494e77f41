// Centre names for the organizations, from the operator-maintained workbook
// "ov_org_center_mapping.xlsx" (sheet Org_Center_Mapping, columns
// Organization_Name and Center_Name).
//
// Names are matched up to case (Unicode-aware) and surrounding blanks. Any
// problem with the workbook is reported once and gives an empty mapping, so
// the run goes on without centre names.
#pragma once

#include <filesystem>
#include <string>
#include <unordered_map>

#include "platform/console/console.h"
#include "platform/json/value.h"

namespace ov {

// The workbook, in the working directory, and its one sheet that is read.
inline constexpr const char* ORG_CENTER_MAPPING_FILE_NAME = "ov_org_center_mapping.xlsx";
inline constexpr const char* ORG_CENTER_MAPPING_TABLE_NAME = "Org_Center_Mapping";

// Normalised organization name -> centre name (blanks trimmed, case kept).
using CenterMapping = std::unordered_map<std::string, std::string>;

// Text form, surrounding white space removed, lower-cased.
std::string normalize_organization_name(const std::string& name);

// Reads the mapping; an empty map (after a yellow line saying why) when the
// workbook is missing or unusable.
CenterMapping load_organization_center_mapping(console::Console& console,
                                               const std::filesystem::path& mapping_file);

// Sets Center_Name on every organization of `organizations` (a JSON array)
// when `mapping` is not empty, and reports the unmapped ones.
void apply_center_mapping(console::Console& console, Json& organizations, const CenterMapping& mapping);

}  // namespace ov
