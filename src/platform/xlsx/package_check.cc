#include "platform/xlsx/package_check.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "platform/xlsx/cell_ref.h"
#include "platform/xlsx/package_paths.h"
#include "platform/xlsx/relationships.h"
#include "platform/xlsx/xml_part.h"
#include "platform/xlsx/xml_pull.h"
#include "platform/text/ascii.h"
#include "platform/text/trim.h"

namespace ov::xlsx {
namespace {

bool has_suffix(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// A non-negative index as written in an attribute or a value.
std::optional<std::size_t> parse_index(std::string_view text) {
  text = trim_blanks_and_line_ends(text);
  std::size_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Parts that a workbook opens without and that no other part depends on:
// Excel opens a package whose relationship to one of them leads nowhere
// (the data connections, the calculation chain, printer settings, the
// thumbnail, document properties and custom XML data).
bool may_be_absent(const Relationship& relationship) {
  for (std::string_view type : {"/connections", "/calcChain", "/printerSettings", "/thumbnail", "/core-properties",
                                "/extended-properties", "/extendedProperties", "/custom-properties",
                                "/customProperties", "/customXml", "/customXmlProps"}) {
    if (has_suffix(relationship.type, type)) return true;
  }
  return false;
}

class ReferenceCheck {
 public:
  ReferenceCheck(const ZipPackage& package, CheckDepth depth) : package_(package), depth_(depth) {
    for (const std::string& name : package.entry_names()) parts_.insert(ascii_lower(name));
  }

  void run() {
    check_every_relationship();
    const auto package_relationships = relationships_of("");
    const Relationship* office = find_by_type(package_relationships, "/officeDocument");
    if (office == nullptr) fail("the package names no workbook part");
    const std::string workbook_part = office->target;
    const auto workbook_relationships = relationships_of(workbook_part);
    const bool cells = depth_ == CheckDepth::StructureAndCells;
    if (const Relationship* strings = find_by_type(workbook_relationships, "/sharedStrings"); strings && cells) {
      shared_strings_ = count_shared_strings(strings->target);
    }
    if (const Relationship* styles = find_by_type(workbook_relationships, "/styles"); styles && cells) {
      cell_formats_ = count_cell_formats(styles->target);
    }
    for (const auto& [name, part] : sheets_of(workbook_part, workbook_relationships)) {
      if (cells) check_sheet_cells(name, part);
      check_tables(part);
    }
  }

 private:
  [[noreturn]] void fail(const std::string& why) const {
    throw XlsxError(fmt::format("Cannot read '{}': {}", package_.label(), why));
  }

  bool has_part(const std::string& name) const { return parts_.count(ascii_lower(name)) != 0; }

  std::string actual_name(const std::string& name) const {
    for (const std::string& entry : package_.entry_names()) {
      if (ascii_equals_ignoring_case(entry, name)) return entry;
    }
    return name;
  }

  // The internal relationships of a part (external targets are no part of
  // the package).
  std::vector<Relationship> relationships_of(const std::string& source) const {
    std::string rels = rels_part_for(source);
    if (!has_part(rels)) return {};
    std::vector<Relationship> relationships = read_relationships(XmlPart(package_, actual_name(rels)), source);
    std::erase_if(relationships, [](const Relationship& relationship) { return relationship.external; });
    return relationships;
  }

  // Every internal relationship of every part that is present leads to a
  // part that is present, except those Excel opens without (see
  // may_be_absent()).
  void check_every_relationship() const {
    for (const std::string& name : package_.entry_names()) {
      std::string source;
      if (!source_of_rels(name, source) || (!source.empty() && !has_part(source))) continue;
      for (const Relationship& relationship : relationships_of(source)) {
        if (!has_part(relationship.target) && !may_be_absent(relationship)) {
          fail(fmt::format("the relationship '{}' of {} points to the missing part '{}'", relationship.id,
                           source.empty() ? std::string("the package") : "'" + source + "'", relationship.target));
        }
      }
    }
  }

  // The sheets by name with their parts; every sheet must name a part, and
  // every defined name a sheet that exists.
  std::vector<std::pair<std::string, std::string>> sheets_of(const std::string& workbook_part,
                                                             const std::vector<Relationship>& relationships) const {
    XmlPart document(package_, actual_name(workbook_part));
    pugi::xml_node workbook = document.root();
    std::vector<std::pair<std::string, std::string>> sheets;
    for (pugi::xml_node sheet : child_named(workbook, "sheets").children()) {
      if (!has_local_name(sheet, "sheet")) continue;
      std::string name = attribute_named(sheet, "name").value();
      std::string_view id = prefixed_attribute(sheet, "id").value();
      auto found = std::find_if(relationships.begin(), relationships.end(),
                                [&](const Relationship& relationship) { return relationship.id == id; });
      if (found == relationships.end()) fail(fmt::format("the sheet '{}' names no part of the package ('{}')", name, id));
      sheets.emplace_back(std::move(name), found->target);
    }
    for (pugi::xml_node defined : child_named(workbook, "definedNames").children()) {
      if (!has_local_name(defined, "definedName")) continue;
      check_defined_name(defined, sheets);
    }
    return sheets;
  }

  void check_defined_name(pugi::xml_node defined, const std::vector<std::pair<std::string, std::string>>& sheets) const {
    std::string name = attribute_named(defined, "name").value();
    if (pugi::xml_attribute local = attribute_named(defined, "localSheetId")) {
      auto index = parse_index(local.value());
      if (!index || *index >= sheets.size()) {
        fail(fmt::format("the defined name '{}' belongs to sheet number {}, which does not exist", name, local.value()));
      }
    }
    // Only a plain reference is looked at; formulas, constants and "#REF!"
    // are the opening application's business, and so is a reference into
    // another workbook.
    auto range = parse_range_ref(defined.child_value());
    if (!range || range->sheet.empty() || is_external_sheet(range->sheet)) return;
    bool known = std::any_of(sheets.begin(), sheets.end(), [&](const auto& sheet) { return sheet.first == range->sheet; });
    if (!known) fail(fmt::format("the defined name '{}' refers to the missing sheet '{}'", name, range->sheet));
  }

  std::size_t count_shared_strings(const std::string& part) const {
    auto stream = package_.open_entry(actual_name(part));
    XmlPullParser xml([&](char* buffer, std::size_t size) { return stream->read(buffer, size); }, part,
                      package_.label());
    std::size_t count = 0;
    int depth = 0;
    for (auto event = xml.next(); event != XmlPullParser::Event::Done; event = xml.next()) {
      if (event == XmlPullParser::Event::Start) {
        if (++depth == 2 && xml.name() == "si") ++count;
      } else if (event == XmlPullParser::Event::End) {
        --depth;
      }
    }
    return count;
  }

  std::size_t count_cell_formats(const std::string& part) const {
    XmlPart document(package_, actual_name(part));
    std::size_t count = 0;
    for (pugi::xml_node xf : understood_children(child_named(document.root(), "cellXfs"))) {
      if (has_local_name(xf, "xf")) ++count;
    }
    return count;
  }

  // Cells name shared strings and cell formats by index; rows and columns
  // name formats too.
  void check_sheet_cells(const std::string& sheet, const std::string& part) const {
    auto stream = package_.open_entry(actual_name(part));
    XmlPullParser xml([&](char* buffer, std::size_t size) { return stream->read(buffer, size); }, part,
                      package_.label());
    std::string cell;  // reference of the <c> being read
    bool shared_string_cell = false;
    bool in_value = false;
    std::string value;
    auto check_format = [&](std::string_view attribute, const std::string& where) {
      auto index = xml.raw_attribute(attribute);
      if (!index) return;
      auto number = parse_index(*index);
      if (!number || (*number > 0 && *number >= cell_formats_)) {
        fail(fmt::format("{} of sheet '{}' uses the missing cell format {}", where, sheet, *index));
      }
    };
    for (auto event = xml.next(); event != XmlPullParser::Event::Done; event = xml.next()) {
      if (event == XmlPullParser::Event::Start) {
        std::string_view name = xml.name();
        if (name == "c") {
          cell = std::string(xml.raw_attribute("r").value_or("?"));
          shared_string_cell = xml.raw_attribute("t").value_or("") == "s";
          check_format("s", "cell " + cell);
        } else if (name == "row") {
          check_format("s", "row " + std::string(xml.raw_attribute("r").value_or("?")));
        } else if (name == "col") {
          check_format("style", "a column");
        } else if (name == "v" && shared_string_cell) {
          in_value = true;
          value.clear();
        }
      } else if (event == XmlPullParser::Event::Text && in_value) {
        xml.append_text(value);
      } else if (event == XmlPullParser::Event::End && xml.name() == "v" && in_value) {
        in_value = false;
        auto index = parse_index(value);
        bool empty = trim_blanks_and_line_ends(value).empty();
        if (!empty && (!index || *index >= shared_strings_)) {
          fail(fmt::format("cell {} of sheet '{}' refers to the missing shared string {}", cell, sheet, value));
        }
      }
    }
  }

  void check_tables(const std::string& sheet_part) const {
    for (const Relationship& relationship : relationships_of(sheet_part)) {
      if (!has_suffix(relationship.type, "/table")) continue;
      XmlPart document(package_, actual_name(relationship.target));
      std::string_view ref = attribute_named(document.root(), "ref").value();
      auto range = parse_range_ref(ref);
      if (!range || !range->sheet.empty()) {
        fail(fmt::format("the table part '{}' has no valid range ('{}')", relationship.target, ref));
      }
    }
  }

  const ZipPackage& package_;
  CheckDepth depth_;
  std::unordered_set<std::string> parts_;  // lower-case: part names are case-insensitive
  std::size_t shared_strings_ = 0;
  std::size_t cell_formats_ = 0;
};

}  // namespace

void check_package_references(const ZipPackage& package, CheckDepth depth) { ReferenceCheck(package, depth).run(); }

}  // namespace ov::xlsx
