#include "platform/xlsx/reader.h"

#include "platform/xlsx/read_detail.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <unordered_map>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "platform/text/ascii.h"
#include "platform/xlsx/cell_ref.h"
#include "platform/xlsx/formula_shift.h"
#include "platform/xlsx/number_format.h"
#include "platform/xlsx/package_paths.h"
#include "platform/xlsx/relationships.h"
#include "platform/xlsx/xml_part.h"
#include "platform/xlsx/xml_pull.h"
#include "platform/xlsx/zip_package.h"

namespace ov::xlsx {

// ---- The workbook ---------------------------------------------------------

struct Workbook::Impl {
  ZipPackage package;
  std::string path;
  bool date1904 = false;
  std::vector<std::string> sheet_names;
  std::vector<std::string> sheet_parts;  // resolved part names, same order
  std::vector<DefinedName> names;
  std::vector<std::string> shared_strings;
  std::vector<FormatKind> format_kinds;  // by cell format (xf) index
  std::unordered_map<std::string, std::string> part_by_lower_name;

  explicit Impl(ZipPackage zip) : package(std::move(zip)), path(package.label()) {
    for (const std::string& name : package.entry_names()) {
      part_by_lower_name.emplace(ascii_lower(name), name);
    }
  }

  XlsxError error(const std::string& why) const { return XlsxError(fmt::format("Cannot read '{}': {}", path, why)); }

  // Part names are case-insensitive in a package; producers do not always
  // spell a relationship target as the entry is named.
  std::optional<std::string> find_part(const std::string& name) const {
    if (package.has_entry(name)) return name;
    auto found = part_by_lower_name.find(ascii_lower(name));
    if (found == part_by_lower_name.end()) return std::nullopt;
    return found->second;
  }

  // The entry that holds `part`. Throws when there is none.
  std::string existing_part(const std::string& part) const {
    auto actual = find_part(part);
    if (!actual) throw error(fmt::format("the part '{}' is missing", part));
    return *actual;
  }

  // The relationships of a part; none when it has no relationship part.
  std::vector<Relationship> relationships_of(const std::string& source_part) const {
    std::string rels_part = rels_part_for(source_part);
    if (!find_part(rels_part)) return {};
    return read_relationships(XmlPart(package, existing_part(rels_part)), source_part);
  }

  void index() {
    if (!find_part("_rels/.rels")) throw error("the part '_rels/.rels' is missing (not an .xlsx workbook?)");
    auto package_relationships = relationships_of("");
    const Relationship* office = find_by_type(package_relationships, "/officeDocument");
    if (office == nullptr) throw error("the package names no workbook part (not an .xlsx workbook?)");
    std::string workbook_part = office->target;

    auto workbook_relationships = relationships_of(workbook_part);
    read_workbook_part(workbook_part, workbook_relationships);
    if (const Relationship* strings = find_by_type(workbook_relationships, "/sharedStrings")) {
      read_shared_strings(strings->target);
    }
    if (const Relationship* styles = find_by_type(workbook_relationships, "/styles")) {
      read_styles(styles->target);
    }
  }

  void read_workbook_part(const std::string& part, const std::vector<Relationship>& relationships) {
    XmlPart document(package, existing_part(part));
    pugi::xml_node workbook = document.root();
    if (!has_local_name(workbook, "workbook")) throw error(fmt::format("the part '{}' is not a workbook", part));
    date1904 = read_detail::attribute_true(attribute_named(child_named(workbook, "workbookPr"), "date1904"));
    for (pugi::xml_node sheet : child_named(workbook, "sheets").children()) {
      if (!has_local_name(sheet, "sheet")) continue;
      std::string_view id = prefixed_attribute(sheet, "id").value();
      std::string sheet_part;
      for (const Relationship& relationship : relationships) {
        if (relationship.id == id && !relationship.external) sheet_part = relationship.target;
      }
      sheet_names.emplace_back(attribute_named(sheet, "name").value());
      sheet_parts.push_back(std::move(sheet_part));
    }
    for (pugi::xml_node name : child_named(workbook, "definedNames").children()) {
      if (!has_local_name(name, "definedName") || attribute_named(name, "localSheetId")) continue;
      names.push_back(DefinedName{attribute_named(name, "name").value(), name.child_value()});
    }
  }

  void read_shared_strings(const std::string& part) {
    if (!find_part(part)) return;  // a dangling reference; string cells will report it
    XmlPart document(package, existing_part(part));
    for (pugi::xml_node item : document.root().children()) {
      if (!has_local_name(item, "si")) continue;
      if (shared_strings.size() >= read_detail::kMaxSharedStrings) {
        throw error(fmt::format("it holds more than {} shared strings, which is refused", read_detail::kMaxSharedStrings));
      }
      shared_strings.push_back(read_detail::string_item_text(item));
    }
  }

  void read_styles(const std::string& part) {
    if (!find_part(part)) return;
    XmlPart document(package, existing_part(part));
    pugi::xml_node style_sheet = document.root();
    std::unordered_map<int, FormatKind> custom_formats;
    for (pugi::xml_node format : understood_children(child_named(style_sheet, "numFmts"))) {
      int id = 0;
      if (has_local_name(format, "numFmt") && read_detail::parse_integer(attribute_named(format, "numFmtId").value(), id)) {
        custom_formats[id] = format_code_kind(attribute_named(format, "formatCode").value());
      }
    }
    for (pugi::xml_node xf : understood_children(child_named(style_sheet, "cellXfs"))) {
      if (!has_local_name(xf, "xf")) continue;
      int id = 0;
      FormatKind kind = FormatKind::Number;
      if (read_detail::parse_integer(attribute_named(xf, "numFmtId").value(), id)) {
        auto custom = custom_formats.find(id);
        kind = custom != custom_formats.end() ? custom->second : builtin_format_kind(id);
      }
      format_kinds.push_back(kind);
    }
  }

  std::size_t sheet_index(const std::string& name) const {
    for (std::size_t i = 0; i < sheet_names.size(); ++i) {
      if (sheet_names[i] == name) return i;
    }
    throw XlsxError(fmt::format("Cannot read sheet '{}' of '{}': the workbook has no such sheet", name, path));
  }
};


namespace {
const Cell kNoCell;
}  // namespace

const Cell& SheetRow::at(int col) const {
  auto found = std::lower_bound(cells.begin(), cells.end(), col,
                                [](const RowCell& cell, int wanted) { return cell.col < wanted; });
  return found != cells.end() && found->col == col ? found->cell : kNoCell;
}

bool SheetRow::all_empty() const {
  return std::all_of(cells.begin(), cells.end(), [](const RowCell& cell) { return cell.cell.empty(); });
}

const SheetRow* SheetData::row(int number) const {
  auto found = std::lower_bound(rows.begin(), rows.end(), number,
                                [](const SheetRow& row, int wanted) { return row.number < wanted; });
  return found != rows.end() && found->number == number ? &*found : nullptr;
}

const Cell& SheetData::at(int row_number, int col) const {
  const SheetRow* found = row(row_number);
  return found ? found->at(col) : kNoCell;
}

Workbook::Workbook(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

Workbook Workbook::open(const std::string& path) {
  auto impl = std::make_unique<Impl>(ZipPackage::open(path));
  impl->index();
  return Workbook(std::move(impl));
}

Workbook Workbook::open_bytes(std::string bytes, const std::string& label) {
  auto impl = std::make_unique<Impl>(ZipPackage::open_bytes(std::move(bytes), label));
  impl->index();
  return Workbook(std::move(impl));
}

const std::string& Workbook::path() const { return impl_->path; }

std::vector<std::string> Workbook::sheet_names() const { return impl_->sheet_names; }

bool Workbook::has_sheet(const std::string& name) const {
  return std::find(impl_->sheet_names.begin(), impl_->sheet_names.end(), name) != impl_->sheet_names.end();
}

SheetData Workbook::read_sheet(const std::string& name, ReadMode mode) const {
  const std::string& part = impl_->sheet_parts[impl_->sheet_index(name)];
  if (part.empty()) {
    throw XlsxError(fmt::format("Cannot read sheet '{}' of '{}': the workbook does not say where it is stored", name,
                                impl_->path));
  }
  auto actual = impl_->find_part(part);
  if (!actual) throw impl_->error(fmt::format("the part '{}' is missing", part));
  // Streamed: a large sheet's XML is never held whole.
  auto stream = impl_->package.open_entry(*actual);
  XmlPullParser parser([&](char* buffer, std::size_t size) { return stream->read(buffer, size); }, *actual,
                       impl_->path);
  BookContext context{impl_->path, impl_->date1904, impl_->shared_strings, impl_->format_kinds};
  return read_sheet_cells(context, name, mode, parser);
}

std::vector<DefinedName> Workbook::defined_names() const { return impl_->names; }

std::vector<TableInfo> Workbook::tables(const std::string& sheet) const {
  const std::string& part = impl_->sheet_parts[impl_->sheet_index(sheet)];
  std::vector<TableInfo> tables;
  if (part.empty()) return tables;
  for (const Relationship& relationship : impl_->relationships_of(part)) {
    if (relationship.external || !read_detail::ends_with(relationship.type, "/table")) continue;
    XmlPart document(impl_->package, impl_->existing_part(relationship.target));
    pugi::xml_node table = document.root();
    TableInfo info;
    info.name = attribute_named(table, "displayName").value();
    if (info.name.empty()) info.name = attribute_named(table, "name").value();
    info.ref = attribute_named(table, "ref").value();
    auto count = [&](const char* attribute, int absent) {
      pugi::xml_attribute value = attribute_named(table, attribute);
      int number = absent;
      if (value && (!read_detail::parse_integer(value.value(), number) || number < 0)) {
        throw impl_->error(fmt::format("the table part '{}' has a bad {}", relationship.target, attribute));
      }
      return number;
    };
    info.header_row_count = count("headerRowCount", 1);
    info.totals_row_count = count("totalsRowCount", 0);
    tables.push_back(std::move(info));
  }
  return tables;
}

bool Workbook::date1904() const { return impl_->date1904; }

}  // namespace ov::xlsx
