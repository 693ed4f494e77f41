/*
 * Assigns a centre name to organizations from a two-column sheet of the configuration workbook.
 * Loading checks the file, the sheet, the header and the rows in turn; a check that fails prints a
 * warning and yields an empty mapping. Applying then looks the organizations up in that mapping
 * and writes Center_Name into their JSON objects. Both steps pass names through
 * normalize_organization_name, so loaded keys and looked-up names are compared in the same form.
 */
#include "dashboard/collection/center_mapping.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "platform/json/value.h"
#include "platform/log/log.h"
#include "platform/text/lower_case.h"
#include "platform/text/trim.h"
#include "platform/xlsx/cell_json.h"
#include "platform/xlsx/reader.h"

namespace ov {
namespace {

constexpr const char* ORGANIZATION_NAME_COLUMN = "Organization_Name";
constexpr const char* CENTER_NAME_COLUMN = "Center_Name";

// A cell as the value the sheet holds (formula cells give their formula
// text, the sheet being read as stored).
Json cell_value(const xlsx::Cell& cell) { return xlsx::cell_to_json(cell); }

// Holds the cells as JSON values, so that zero and false can be told from text before text_form
// turns them into names.
struct MappingRow {
  Json organization;
  Json center;
};

// The empty mapping is the sign for "skipped", on which apply_center_mapping leaves the
// organizations untouched.
CenterMapping skipped() { return {}; }

void warn(console::Console& console, const std::string& text) { console.print(text, console::Style::Warning); }

std::vector<MappingRow> read_rows(const xlsx::SheetData& sheet, int organization_column, int center_column) {
  std::vector<MappingRow> rows;
  for (const xlsx::SheetRow& cells : sheet.rows) {
    // Sheet row 1 holds the headings, so data starts at number 2; the row's own number counts, not
    // its position in the list.
    if (cells.number < 2 || cells.all_empty()) continue;
    MappingRow row{cell_value(cells.at(organization_column)), cell_value(cells.at(center_column))};
    // Empty text, a missing cell, zero and false name nothing.
    if (is_truthy(row.organization) && is_truthy(row.center)) rows.push_back(std::move(row));
  }
  return rows;
}

// The first duplicate (by normalised name) of either column, in row order,
// stops the whole mapping: two organizations must never share a centre.
bool has_duplicates(console::Console& console, const std::vector<MappingRow>& rows) {
  // One set per column: the same name may stand once as an organization and once as a centre.
  std::unordered_set<std::string> organizations, centers;
  for (const auto& row : rows) {
    std::string organization_raw = text_form(row.organization);
    // insert reports false for a name already present, so "Alpha " after "alpha" is a duplicate;
    // the warning shows the name before normalising.
    if (!organizations.insert(normalize_organization_name(organization_raw)).second) {
      warn(console, fmt::format("⚠ Duplicate found in Organization_Name: '{}'. Skipping center mapping.",
                                organization_raw));
      log::warning(fmt::format("Duplicate in Organization_Name: '{}'", organization_raw));
      return true;
    }
    std::string center_raw = text_form(row.center);
    if (!centers.insert(normalize_organization_name(center_raw)).second) {
      warn(console, fmt::format("⚠ Duplicate found in Center_Name: '{}'. Skipping center mapping.", center_raw));
      log::warning(fmt::format("Duplicate in Center_Name: '{}'", center_raw));
      return true;
    }
  }
  return false;
}

}  // namespace

std::string normalize_organization_name(const std::string& name) {
  // Unicode white space, as names pasted from other documents often end in
  // a no-break space.
  return lower_case(trim_unicode_white_space(name));
}

CenterMapping load_organization_center_mapping(console::Console& console, const std::filesystem::path& mapping_file) {
  std::error_code ignored;
  // The error_code form keeps a failed lookup from throwing; it counts as not found.
  if (!std::filesystem::exists(mapping_file, ignored)) {
    warn(console, fmt::format("⚠ Mapping file not found at: {}. Skipping center mapping.", mapping_file.string()));
    return skipped();
  }
  xlsx::SheetData sheet;
  try {
    auto workbook = xlsx::Workbook::open(mapping_file.string());
    if (!workbook.has_sheet(ORG_CENTER_MAPPING_TABLE_NAME)) {
      warn(console, fmt::format("⚠ Sheet '{}' not found in mapping file. Skipping center mapping.",
                                ORG_CENTER_MAPPING_TABLE_NAME));
      return skipped();
    }
    sheet = workbook.read_sheet(ORG_CENTER_MAPPING_TABLE_NAME, xlsx::ReadMode::Stored);
  } catch (const std::exception& e) {
    warn(console, fmt::format("⚠ Error loading mapping file: {}. Skipping center mapping.", e.what()));
    log::warning(fmt::format("Error loading mapping file: {}", e.what()));
    return skipped();
  }

  // Column positions by name; when two columns share a name the later counts.
  std::map<std::string, int> column_of;
  if (const xlsx::SheetRow* header = sheet.row(1)) {
    for (const xlsx::RowCell& cell : header->cells) {
      if (!cell.cell.empty()) column_of[text_form(cell_value(cell.cell))] = cell.col;
    }
  }
  // Headings are compared as they stand, without the normalising that names get.
  if (!column_of.count(ORGANIZATION_NAME_COLUMN) || !column_of.count(CENTER_NAME_COLUMN)) {
    warn(console,
         "⚠ Required columns 'Organization_Name' or 'Center_Name' not found in mapping file. Skipping center mapping.");
    return skipped();
  }

  std::vector<MappingRow> rows;
  try {
    rows = read_rows(sheet, column_of[ORGANIZATION_NAME_COLUMN], column_of[CENTER_NAME_COLUMN]);
  } catch (const std::exception& e) {
    warn(console, fmt::format("⚠ Error reading mapping file rows: {}. Skipping center mapping.", e.what()));
    log::warning(fmt::format("Error reading mapping file rows: {}", e.what()));
    return skipped();
  }
  // Has to come before the map is filled, because emplace would silently keep the first of two
  // equal keys.
  if (has_duplicates(console, rows)) return skipped();

  CenterMapping mapping;
  for (const auto& row : rows) {
    // The key is normalised for the lookup while the centre keeps its letter case: " North Clinic
    // " as an organization becomes the key "north clinic", as a centre the value "North Clinic".
    mapping.emplace(normalize_organization_name(text_form(row.organization)),
                    trim_unicode_white_space(text_form(row.center)));
  }
  return mapping;
}

// Changes the organizations in place. One without a match still gets a Center_Name and is listed
// in a closing warning.
void apply_center_mapping(console::Console& console, Json& organizations, const CenterMapping& mapping) {
  if (mapping.empty() || !organizations.is_array()) return;
  std::vector<std::string> unmapped;
  for (auto& organization : organizations) {
    if (!organization.is_object()) continue;
    auto name_it = organization.find("name");
    // A missing or null name is treated as the empty text for the lookup and the warning.
    std::string name = name_it == organization.end() || name_it->is_null() ? "" : text_form(*name_it);
    auto found = mapping.find(normalize_organization_name(name));
    if (found != mapping.end()) {
      organization["Center_Name"] = found->second;
    } else {
      // Unmapped: the organization's own name, exactly as received.
      organization["Center_Name"] = name_it == organization.end() ? Json("") : *name_it;
      unmapped.push_back(name);
    }
  }
  if (unmapped.empty()) {
    console.print(fmt::format("✓ All {} organizations mapped successfully.", organizations.size()),
                  console::Style::Success);
    return;
  }
  std::sort(unmapped.begin(), unmapped.end());  // UTF-8 byte order is code-point order
  warn(console, fmt::format("⚠ {} organization(s) not mapped:", unmapped.size()));
  for (const auto& name : unmapped) warn(console, "  - " + name);
}

}  // namespace ov
