#include "platform/engine/workbook_package.h"

#include "platform/formula/package_model.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <set>

#include <unistd.h>

#include "platform/engine/comment_parts.h"
#include "platform/engine/control_properties_part.h"
#include "platform/engine/drawing_part.h"
#include "platform/engine/engine.h"
#include "platform/text/ascii.h"
#include "platform/xlsx/package_check.h"
#include "platform/xlsx/package_paths.h"

namespace ov::engine {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kOfficeDocumentType = "/officeDocument";
constexpr std::string_view kCalcChainType = "/calcChain";
constexpr std::string_view kTableType = "/table";
constexpr std::string_view kChartType = "/chart";
constexpr std::string_view kChartExType = "/chartEx";
constexpr std::string_view kDrawingType = "/drawing";
constexpr std::string_view kVmlDrawingType = "/vmlDrawing";
constexpr std::string_view kCommentsType = "/comments";
constexpr std::string_view kThreadedCommentType = "/threadedComment";
constexpr std::string_view kPivotTableType = "/pivotTable";
constexpr std::string_view kControlPropertiesType = "/ctrlProp";
constexpr std::string_view kPivotCacheType = "/pivotCacheDefinition";

static const std::initializer_list<std::string_view> kWorkbookOrder = {
    "fileVersion",  "fileSharing",  "workbookPr",          "workbookProtection", "bookViews",
    "sheets",       "functionGroups", "externalReferences", "definedNames",       "calcPr",
    "oleSize",      "customWorkbookViews", "pivotCaches",   "smartTagPr",         "smartTagTypes",
    "webPublishing", "fileRecoveryPr", "webPublishObjects", "extLst"};

// A large part's bytes, streamed into a temporary file that the archive
// reads when it is written; the file goes when this does. `serialize_to`
// hands the bytes to its writer piece by piece.
class SpooledPart {
 public:
  using Writer = std::function<void(std::string_view)>;
  SpooledPart(const std::string& part_name, const std::function<void(const Writer&)>& serialize_to) {
    std::string pattern = (fs::temp_directory_path() / "ov_part_XXXXXX").string();
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) throw EngineError(EngineErrorKind::Io, fmt::format("Cannot spool '{}': {}", part_name, std::strerror(errno)));
    path_ = pattern;
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
      ::close(fd);
      throw EngineError(EngineErrorKind::Io, fmt::format("Cannot spool '{}': {}", part_name, std::strerror(errno)));
    }
    bool written = true;
    try {
      serialize_to([&](std::string_view piece) {
        if (written && std::fwrite(piece.data(), 1, piece.size(), file) != piece.size()) written = false;
      });
    } catch (...) {
      std::fclose(file);
      throw;
    }
    if (std::fclose(file) != 0) written = false;
    if (!written) throw EngineError(EngineErrorKind::Io, fmt::format("Cannot spool '{}': the disk refused the data", part_name));
  }
  SpooledPart(const SpooledPart&) = delete;
  SpooledPart& operator=(const SpooledPart&) = delete;
  ~SpooledPart() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The kind of sheet a workbook relationship leads to, by its type (the
// Strict and the transitional types end alike).
WorkbookPackage::SheetKind sheet_kind(std::string_view type) {
  using Kind = WorkbookPackage::SheetKind;
  if (ends_with(type, "/chartsheet")) return Kind::Chartsheet;
  if (ends_with(type, "/dialogsheet")) return Kind::Dialogsheet;
  if (ends_with(type, "/xlMacrosheet") || ends_with(type, "/xlIntlMacrosheet")) return Kind::Macrosheet;
  return Kind::Worksheet;
}

std::size_t index_attribute(pugi::xml_node node, const char* name) {
  int value = node.attribute(name).as_int(0);
  return value < 0 ? 0 : static_cast<std::size_t>(value);
}

}  // namespace

WorkbookPackage::WorkbookPackage(const std::string& path)
    : zip_([&] {
        std::error_code error;
        if (!fs::is_regular_file(path, error)) {
          throw EngineError(EngineErrorKind::FileNotFound, fmt::format("Workbook '{}' not found", path));
        }
        try {
          return xlsx::ZipPackage::open(path);
        } catch (const xlsx::XlsxError& e) {
          throw EngineError(EngineErrorKind::InvalidWorkbook, e.what());
        }
      }()) {
  // A template whose cells, sheets, names or tables point at nothing would
  // give a filled copy that Excel must repair and other readers refuse.
  try {
    xlsx::check_package_references(zip_);
  } catch (const xlsx::XlsxError& e) {
    throw EngineError(EngineErrorKind::InvalidWorkbook, e.what());
  }
  std::vector<xlsx::Relationship> relationships;
  try {
    for (const auto& relationship : xlsx::read_relationships(xlsx::XmlPart(zip_, "_rels/.rels"), "")) {
      if (ends_with(relationship.type, kOfficeDocumentType)) {
        workbook_part_ = zip_.entry_named(relationship.target).value_or(relationship.target);
      }
    }
    if (workbook_part_.empty()) {
      throw EngineError(EngineErrorKind::InvalidWorkbook, fmt::format("'{}' holds no workbook part", path));
    }
    content_types_ = edited_part("[Content_Types].xml", zip_.read("[Content_Types].xml"));
    workbook_ = edited_part(workbook_part_, zip_.read(workbook_part_));
    std::string rels_name = xlsx::rels_part_for(workbook_part_);
    workbook_rels_ =
        edited_part(rels_name, zip_.has_entry(rels_name) ? zip_.read(rels_name) : std::string("<Relationships/>"));
    relationships = xlsx::read_relationships(*workbook_rels_, workbook_part_);
  } catch (const xlsx::XlsxError& e) {
    throw EngineError(EngineErrorKind::InvalidWorkbook, e.what());
  }
  pugi::xml_node sheets = workbook_->child(workbook_->root(), "sheets");
  for (pugi::xml_node node = sheets.first_child(); node; node = node.next_sibling()) {
    if (xlsx::local_name(node) != "sheet") continue;
    Sheet sheet;
    sheet.name = node.attribute("name").value();
    std::string_view state = node.attribute("state").value();
    sheet.hidden = state == "hidden" || state == "veryHidden";
    std::string id = xlsx::relationship_id(node).value();
    for (const auto& relationship : relationships) {
      if (relationship.id != id || relationship.external) continue;
      if (auto part = zip_.entry_named(relationship.target)) {
        sheet.part = *part;
        sheet.kind = sheet_kind(relationship.type);
      }
    }
    sheets_.push_back(std::move(sheet));
  }
  if (sheets_.empty()) throw EngineError(EngineErrorKind::InvalidWorkbook, fmt::format("Workbook '{}' has no sheet", path));
  sheet_parts_.resize(sheets_.size());
  tables_.resize(sheets_.size());
  objects_.resize(sheets_.size());
}

WorkbookPackage::~WorkbookPackage() = default;

std::unique_ptr<xlsx::XmlPart> WorkbookPackage::edited_part(std::string name, std::string bytes) const {
  return std::make_unique<xlsx::XmlPart>(std::move(name), std::move(bytes), zip_.label(), xlsx::XmlText::AsWritten);
}

std::vector<xlsx::Relationship> WorkbookPackage::read_relationships(const std::string& rels_part,
                                                                    const std::string& source_part) const {
  try {
    return xlsx::read_relationships(xlsx::XmlPart(zip_, rels_part), source_part);
  } catch (const xlsx::XlsxError& e) {
    throw EngineError(EngineErrorKind::InvalidWorkbook, e.what());
  }
}

std::string WorkbookPackage::read_entry(const std::string& name) const {
  try {
    return zip_.read(name);
  } catch (const xlsx::XlsxError& e) {
    throw EngineError(EngineErrorKind::InvalidWorkbook, e.what());
  }
}

SheetPart& WorkbookPackage::sheet_part(std::size_t index) {
  auto& part = sheet_parts_.at(index);
  if (!part) {
    const Sheet& sheet = sheets_.at(index);
    if (sheet.part.empty()) {
      throw EngineError(EngineErrorKind::InvalidWorkbook, fmt::format("The part of sheet '{}' is missing", sheet.name));
    }
    part = std::make_unique<SheetPart>(zip_.label(), sheet.part, read_entry(sheet.part));
  }
  return *part;
}

std::vector<TablePart*> WorkbookPackage::tables(std::size_t sheet_index) {
  SheetTables& entry = tables_.at(sheet_index);
  if (!entry.loaded && !sheets_.at(sheet_index).has_cells()) entry.loaded = true;  // no cells, no tables
  if (!entry.loaded) {
    SheetPart& sheet = sheet_part(sheet_index);
    std::string rels_name = xlsx::rels_part_for(sheet.part_name());
    if (zip_.has_entry(rels_name)) {
      auto relationships = read_relationships(rels_name, sheet.part_name());
      for (const std::string& id : sheet.table_relationship_ids()) {
        for (const auto& relationship : relationships) {
          if (relationship.id != id || !ends_with(relationship.type, kTableType)) continue;
          if (auto part = zip_.entry_named(relationship.target)) {
            entry.parts.push_back(std::make_unique<TablePart>(zip_.label(), *part, read_entry(*part)));
          }
        }
      }
    }
    entry.loaded = true;
  }
  std::vector<TablePart*> result;
  for (auto& part : entry.parts) result.push_back(part.get());
  return result;
}

std::vector<SheetObjects*> WorkbookPackage::sheet_objects(std::size_t sheet_index) {
  SheetObjectParts& entry = objects_.at(sheet_index);
  const std::string& part = sheets_.at(sheet_index).part;
  if (!entry.loaded && !part.empty()) {
    const std::string rels_name = xlsx::rels_part_for(part);
    std::set<std::string> seen;
    if (zip_.has_entry(rels_name)) {
      for (const auto& relationship : read_relationships(rels_name, part)) {
        const std::string& target = relationship.target;
        if (relationship.external || !zip_.has_entry(target) || !seen.insert(target).second) continue;
        const std::string& type = relationship.type;
        if (ends_with(type, kDrawingType)) {
          entry.parts.push_back(std::make_unique<DrawingPart>(zip_.label(), target, read_entry(target)));
        } else if (ends_with(type, kVmlDrawingType)) {
          entry.parts.push_back(std::make_unique<VmlDrawingPart>(target, read_entry(target)));
        } else if (ends_with(type, kCommentsType)) {
          entry.parts.push_back(std::make_unique<CellNotesPart>(zip_.label(), target, read_entry(target), "comment"));
        } else if (ends_with(type, kControlPropertiesType)) {
          entry.parts.push_back(std::make_unique<ControlPropertiesPart>(zip_.label(), target, read_entry(target)));
        } else if (ends_with(type, kPivotTableType)) {
          entry.parts.push_back(std::make_unique<PivotTablePart>(zip_.label(), target, read_entry(target)));
        } else if (ends_with(type, kThreadedCommentType)) {
          entry.parts.push_back(
              std::make_unique<CellNotesPart>(zip_.label(), target, read_entry(target), "threadedComment"));
        }
      }
    }
  }
  entry.loaded = true;
  std::vector<SheetObjects*> result;
  for (auto& object : entry.parts) result.push_back(object.get());
  return result;
}

std::vector<PivotCachePart*> WorkbookPackage::pivot_caches() {
  if (!pivot_caches_loaded_) {
    std::set<std::string> seen;
    for (pugi::xml_node node : workbook_rels_->root().children()) {
      if (!ends_with(node.attribute("Type").value(), kPivotCacheType)) continue;
      if (std::string_view(node.attribute("TargetMode").value()) == "External") continue;
      const std::string target = xlsx::resolve_target(workbook_part_, node.attribute("Target").value());
      if (!zip_.has_entry(target) || !seen.insert(target).second) continue;
      pivot_caches_.push_back(std::make_unique<PivotCachePart>(zip_.label(), target, read_entry(target)));
    }
    pivot_caches_loaded_ = true;
  }
  std::vector<PivotCachePart*> result;
  for (auto& cache : pivot_caches_) result.push_back(cache.get());
  return result;
}

std::optional<std::pair<std::size_t, xlsx::CellRange>> WorkbookPackage::named_cells(const std::string& name) {
  const std::string wanted = ascii_lower(name);
  for (std::size_t i = 0; i < sheets_.size(); ++i) {
    if (sheets_[i].part.empty()) continue;
    for (TablePart* table : tables(i)) {
      if (ascii_lower(table->name()) == wanted) return std::make_pair(i, table->range());
    }
  }
  for (pugi::xml_node node : workbook_names()) {
    if (ascii_lower(node.attribute("name").value()) != wanted) continue;
    auto reference = xlsx::parse_range_ref(node.text().get());
    if (!reference || reference->sheet.empty()) return std::nullopt;
    auto index = find_sheet(reference->sheet);
    if (!index) return std::nullopt;
    return std::make_pair(*index, reference->cells());
  }
  return std::nullopt;
}

// A pivot table over filled cells shows the template's records until it is
// refreshed: the application is asked to refresh it when it opens the file.
void WorkbookPackage::refresh_pivot_caches() {
  if (pivot_caches().empty()) return;
  for (PivotCachePart* cache : pivot_caches()) {
    std::optional<std::pair<std::size_t, xlsx::CellRange>> cells;
    if (auto range = cache->source_range()) {
      if (auto index = find_sheet(range->first)) cells = std::make_pair(*index, range->second);
    } else if (const std::string name = cache->source_name(); !name.empty()) {
      cells = named_cells(name);
    }
    if (!cells || !sheet_parts_[cells->first]) continue;
    if (sheet_parts_[cells->first]->edited_within(cells->second)) cache->refresh_on_load();
  }
}

// Charts hang from drawings, which hang from worksheets and chart sheets:
// every relationship part of the package is read for them, so that none is
// missed whatever holds it.
std::vector<ChartPart*> WorkbookPackage::charts() {
  if (!charts_loaded_) {
    std::set<std::string> seen;
    for (const std::string& name : zip_.entry_names()) {
      std::string source;
      if (!xlsx::source_of_rels(name, source)) continue;
      for (const auto& relationship : read_relationships(name, source)) {
        const bool chart = ends_with(relationship.type, kChartType) || ends_with(relationship.type, kChartExType);
        if (relationship.external || !chart) continue;
        if (!zip_.has_entry(relationship.target) || !seen.insert(relationship.target).second) continue;
        charts_.push_back(std::make_unique<ChartPart>(zip_.label(), relationship.target, read_entry(relationship.target)));
      }
    }
    charts_loaded_ = true;
  }
  std::vector<ChartPart*> result;
  for (auto& chart : charts_) result.push_back(chart.get());
  return result;
}

std::optional<std::size_t> WorkbookPackage::find_sheet(std::string_view name) const {
  for (std::size_t i = 0; i < sheets_.size(); ++i) {
    if (ascii_equals_ignoring_case(sheets_[i].name, name)) return i;
  }
  return std::nullopt;
}

// A cache whose cells were filled is rewritten from the fill's values, or
// dropped; the charts of a workbook nothing was written into keep theirs.
void WorkbookPackage::refresh_chart_caches(const FormulaResults& results) {
  ChartCells cells;
  for (const auto& part : sheet_parts_) cells.any_edit = cells.any_edit || (part && part->edited());
  if (!cells.any_edit && !charts_loaded_) return;
  // The charts' parts are written after this returns, within the save:
  // what these read (the package, the save's formula results) lives until
  // then.
  auto loaded = [this](const std::string& sheet) -> SheetPart* {
    auto index = find_sheet(sheet);
    if (!index || !sheet_parts_[*index]) return nullptr;
    return sheet_parts_[*index].get();
  };
  cells.edited = [loaded](const std::string& sheet, const xlsx::CellRange& range) {
    SheetPart* part = loaded(sheet);
    return part != nullptr && part->edited_within(range);
  };
  cells.computed = [this](const std::string& sheet, const xlsx::CellRange& range) {
    auto index = find_sheet(sheet);
    return index && !sheets_[*index].part.empty() && sheet_part(*index).holds_formulas(range);
  };
  auto worksheet = [this](const std::string& sheet) -> std::optional<std::size_t> {
    auto index = find_sheet(sheet);
    if (!index || sheets_[*index].part.empty() || sheets_[*index].kind != SheetKind::Worksheet) return std::nullopt;
    return index;
  };
  const FormulaResults* calculated = &results;
  cells.known = [this, worksheet, calculated](const std::string& sheet, const xlsx::CellRange& range) {
    auto index = worksheet(sheet);
    return index && sheet_part(*index).knows_values(range, SheetResults{calculated, static_cast<int>(*index)});
  };
  cells.each_value = [this, worksheet, calculated](const std::string& sheet, const xlsx::CellRange& range,
                                                   const std::function<void(const CellValue&)>& visit) {
    if (auto index = worksheet(sheet)) {
      sheet_part(*index).visit_values(range, SheetResults{calculated, static_cast<int>(*index)}, visit);
    }
  };
  for (ChartPart* chart : charts()) chart->refresh_caches(cells);
}

pugi::xml_node WorkbookPackage::workbook_view(bool create) {
  pugi::xml_node root = workbook_->root();
  pugi::xml_node views = workbook_->child(root, "bookViews");
  if (!views) {
    if (!create) return {};
    views = xlsx::insert_in_schema_order(*workbook_, root, "bookViews", kWorkbookOrder);
  }
  pugi::xml_node view = workbook_->child(views, "workbookView");
  if (!view && create) view = views.append_child(workbook_->name("workbookView").c_str());
  return view;
}

std::size_t WorkbookPackage::active_tab() const {
  pugi::xml_node view = const_cast<WorkbookPackage*>(this)->workbook_view(false);
  std::size_t index = view ? index_attribute(view, "activeTab") : 0;
  return index < sheets_.size() ? index : 0;
}

std::vector<pugi::xml_node> WorkbookPackage::workbook_names() const {
  std::vector<pugi::xml_node> names;
  pugi::xml_node defined = workbook_->child(workbook_->root(), "definedNames");
  for (pugi::xml_node node = defined.first_child(); node; node = node.next_sibling()) {
    if (xlsx::local_name(node) == "definedName" && !node.attribute("localSheetId")) names.push_back(node);
  }
  return names;
}

std::vector<pugi::xml_node> WorkbookPackage::defined_names() const {
  std::vector<pugi::xml_node> names;
  pugi::xml_node defined = workbook_->child(workbook_->root(), "definedNames");
  for (pugi::xml_node node = defined.first_child(); node; node = node.next_sibling()) {
    if (xlsx::local_name(node) == "definedName") names.push_back(node);
  }
  return names;
}

// Exactly one sheet tab is selected, the active one: several selected tabs
// would open the workbook with its sheets grouped.
void WorkbookPackage::align_tab_selection() {
  std::size_t active = active_tab();
  for (std::size_t i = 0; i < sheets_.size(); ++i) {
    if (sheets_[i].part.empty()) continue;
    if (!sheet_parts_[i]) {
      if (i != active) {
        // Parse only the sheets whose bytes mention a selected tab.
        std::string bytes = read_entry(sheets_[i].part);
        auto data = bytes.find("sheetData");
        std::string_view head(bytes.data(), data == std::string::npos ? bytes.size() : data);
        if (head.find("tabSelected") == std::string_view::npos) continue;
      }
    }
    sheet_part(i).set_tab_selected(i == active);
  }
}

void WorkbookPackage::prepare_workbook_for_save() {
  pugi::xml_node root = workbook_->root();
  pugi::xml_node calc = workbook_->child(root, "calcPr");
  if (!calc) calc = xlsx::insert_in_schema_order(*workbook_, root, "calcPr", kWorkbookOrder);
  pugi::xml_attribute full = calc.attribute("fullCalcOnLoad");
  if (!full) full = calc.append_attribute("fullCalcOnLoad");
  full.set_value("1");
  workbook_->mark_modified();
}

namespace {

// Whether a sheet's XML holds a formula element (<f> or <x:f>), without
// parsing it.
bool mentions_formula(std::string_view xml) {
  for (std::size_t at = xml.find('f'); at != std::string_view::npos; at = xml.find('f', at + 1)) {
    if (at == 0 || at + 1 >= xml.size() || (xml[at - 1] != '<' && xml[at - 1] != ':')) continue;
    char next = xml[at + 1];
    if (next == '>' || next == '/' || is_blank_or_line_end(next)) return true;
  }
  return false;
}

}  // namespace

FormulaResults WorkbookPackage::calculate_formulas() {
  bool any_formula = false;
  for (std::size_t i = 0; i < sheets_.size() && !any_formula; ++i) {
    if (sheets_[i].part.empty() || sheets_[i].kind != SheetKind::Worksheet) continue;
    any_formula = sheet_parts_[i] ? true : mentions_formula(read_entry(sheets_[i].part));
  }
  if (!any_formula) return {};
  pugi::xml_node root = workbook_->root();
  const bool date1904 = xlsx::child_named(root, "workbookPr").attribute("date1904").as_bool();
  auto book = std::make_unique<formula::Workbook>(date1904 ? formula::DateSystem::k1904 : formula::DateSystem::k1900);
  std::vector<std::string> shared_strings;
  for (const auto& relationship : xlsx::read_relationships(*workbook_rels_, workbook_part_))
    if (!relationship.external && ends_with(relationship.type, "/sharedStrings") && zip_.entry_named(relationship.target))
      shared_strings = formula::read_shared_strings(
          xlsx::XmlPart(relationship.target, read_entry(relationship.target), zip_.label()).root());
  for (const Sheet& sheet : sheets_) book->add_sheet(sheet.name);
  for (std::size_t i = 0; i < sheets_.size(); ++i) {
    // Macro sheets keep their cells as they are: their formulas are
    // commands that a macro runs, not results of the workbook. What reads
    // them, or a sheet that cannot be read, gets no result.
    if (sheets_[i].part.empty() || sheets_[i].kind != SheetKind::Worksheet) {
      book->set_sheet_unsupported(static_cast<int>(i));
      continue;
    }
    try {
      sheet_part(i).load_into(*book, static_cast<int>(i), shared_strings);
    } catch (const EngineError&) {
      book->set_sheet_unsupported(static_cast<int>(i));
      continue;
    }
    for (TablePart* table : tables(i))
      book->add_table({table->name(), static_cast<int>(i), table->range(), table->header_row_count(),
                       table->totals_row_count(), table->column_names()});
  }
  formula::load_defined_names(*book, root);
  book->calculate(formula::standard_functions());
  return FormulaResults(std::move(book));
}

FormulaResults WorkbookPackage::formula_results_or_none() {
  try {
    return calculate_formulas();
  } catch (const EngineError&) {
    throw;  // an unreadable sheet: the save reports it as before
  } catch (const std::exception&) {
    // The formula engine failed where nothing foresaw it: the workbook is
    // saved as it was before results existed, each formula without one.
    return {};
  }
}

void WorkbookPackage::write_formula_results(const FormulaResults& results) {
  for (std::size_t i = 0; i < sheets_.size(); ++i) {
    if (sheets_[i].part.empty() || sheets_[i].kind != SheetKind::Worksheet) continue;
    if (!sheet_parts_[i] && !mentions_formula(read_entry(sheets_[i].part))) continue;
    sheet_part(i).write_formula_results(SheetResults{&results, static_cast<int>(i)});
  }
}

void WorkbookPackage::save(const std::string& path) {
  align_tab_selection();
  refresh_pivot_caches();
  prepare_workbook_for_save();
  const FormulaResults results = formula_results_or_none();
  write_formula_results(results);
  refresh_chart_caches(results);

  // The calculation chain lists formula cells in calculation order; after
  // pasting it would be incomplete, so it goes and the opening application
  // rebuilds it. A relationship to a part the template lacks (one Excel
  // opens without, or opening would have refused it) goes too, with any
  // content type given for a missing part: the copy names only what it holds.
  std::set<std::string> dropped;
  pugi::xml_node rels_root = workbook_rels_->root();
  for (const auto& relationship : xlsx::read_relationships(*workbook_rels_, workbook_part_)) {
    if (relationship.external) continue;
    if (ends_with(relationship.type, kCalcChainType) || !zip_.entry_named(relationship.target)) {
      dropped.insert(relationship.target);
      dropped.insert(zip_.entry_named(relationship.target).value_or(relationship.target));
    }
  }
  for (pugi::xml_node node = rels_root.first_child(); node;) {
    pugi::xml_node next = node.next_sibling();
    const std::string target = xlsx::resolve_target(workbook_part_, node.attribute("Target").value());
    if (xlsx::local_name(node) == "Relationship" && std::string_view(node.attribute("TargetMode").value()) != "External" &&
        dropped.count(target)) {
      rels_root.remove_child(node);
      workbook_rels_->mark_modified();
    }
    node = next;
  }
  for (pugi::xml_node node = content_types_->root().first_child(); node;) {
    pugi::xml_node next = node.next_sibling();
    std::string part = node.attribute("PartName").value();
    if (!part.empty() && part.front() == '/') part.erase(0, 1);
    if (xlsx::local_name(node) == "Override" && (dropped.count(part) || !zip_.entry_named(part))) {
      content_types_->root().remove_child(node);
      content_types_->mark_modified();
    }
    node = next;
  }

  std::map<std::string, std::function<std::string()>> edited;
  auto add_edited_xml = [&](xlsx::XmlPart& part) {
    if (part.modified()) edited[part.part_name()] = [&part] { return part.serialize(); };
  };
  add_edited_xml(*workbook_);
  add_edited_xml(*workbook_rels_);
  add_edited_xml(*content_types_);
  // Large sheets are streamed to temporary files first, so their text is
  // never held whole.
  std::list<SpooledPart> spooled;
  std::map<std::string, std::string> spooled_by_name;
  for (std::size_t i = 0; i < sheet_parts_.size(); ++i) {
    auto& part = sheet_parts_[i];
    if (!part || !part->modified()) continue;
    const SheetResults sheet_results{&results, static_cast<int>(i)};
    if (part->has_filled_rows()) {
      spooled_by_name[part->part_name()] =
          spooled
              .emplace_back(part->part_name(),
                            [&part, sheet_results](const SpooledPart::Writer& write) { part->serialize_to(write, sheet_results); })
              .path();
    } else {
      edited[part->part_name()] = [&part, sheet_results] { return part->serialize(sheet_results); };
    }
  }
  for (auto& entry : objects_) {
    for (auto& part : entry.parts) {
      if (part->modified()) edited[part->part_name()] = [&part] { return part->serialize(); };
    }
  }
  for (auto& cache : pivot_caches_) {
    if (cache->modified()) edited[cache->part_name()] = [&cache] { return cache->serialize(); };
  }
  for (auto& chart : charts_) {
    if (!chart->modified()) continue;
    if (chart->has_generated_caches()) {
      spooled_by_name[chart->part_name()] =
          spooled.emplace_back(chart->part_name(), [&chart](const SpooledPart::Writer& write) { chart->serialize_to(write); })
              .path();
    } else {
      edited[chart->part_name()] = [&chart] { return chart->serialize(); };
    }
  }
  for (auto& entry : tables_) {
    for (auto& part : entry.parts) {
      if (part->modified()) edited[part->part_name()] = [&part] { return part->serialize(); };
    }
  }

  std::vector<xlsx::ZipEntry> entries;
  entries.reserve(zip_.entry_names().size() + 1);
  for (const std::string& name : zip_.entry_names()) {
    if (dropped.count(name)) continue;
    if (auto file = spooled_by_name.find(name); file != spooled_by_name.end()) {
      entries.push_back(xlsx::ZipEntry::from_file(name, file->second));
      continue;
    }
    auto found = edited.find(name);
    entries.push_back(xlsx::ZipEntry{name, found != edited.end() ? found->second() : read_entry(name)});
    if (found != edited.end()) edited.erase(found);
  }
  for (auto& [name, make] : edited) entries.push_back(xlsx::ZipEntry{name, make()});  // parts new to the package
  write_checked(path, entries);
}

// The package is written beside `path` and checked as the reader would see
// it before it takes the place of whatever is there: a copy that points at
// nothing is never put in place.
void WorkbookPackage::write_checked(const std::string& path, const std::vector<xlsx::ZipEntry>& entries) {
  const std::string staging = fmt::format("{}.{}.saving", path, ::getpid());
  auto discard = [&] {
    std::error_code ignored;
    fs::remove(staging, ignored);
  };
  try {
    xlsx::write_zip_file(staging, entries);
  } catch (const xlsx::XlsxError& e) {
    discard();
    throw EngineError(EngineErrorKind::Io, e.what());
  }
  // Its cells keep the template's references (checked at opening) or hold
  // inline values: the parts around them are what an edit can get wrong.
  try {
    xlsx::check_package_references(xlsx::ZipPackage::open(staging), xlsx::CheckDepth::Structure);
  } catch (const xlsx::XlsxError& e) {
    discard();
    throw EngineError(EngineErrorKind::InvalidWorkbook, fmt::format("The saved workbook would not read back: {}", e.what()));
  }
  std::error_code error;
  fs::rename(staging, path, error);
  if (error) {
    discard();
    throw EngineError(EngineErrorKind::Io, fmt::format("Cannot write '{}': {}", path, error.message()));
  }
}

}  // namespace ov::engine
