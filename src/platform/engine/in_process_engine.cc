// The in-process spreadsheet application: the objects of engine.h backed by
// a WorkbookPackage each. Every operation edits the opened package in
// memory; Workbook::save_as writes it out.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>

#include "platform/engine/engine.h"
#include "platform/engine/sheet_part.h"
#include "platform/engine/workbook_package.h"
#include "platform/xlsx/cell_ref.h"

namespace ov::engine {
namespace {

namespace fs = std::filesystem;

class InProcessApplication;
class InProcessWorkbook;
class InProcessSheet;

std::string lowercase(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

// "A1:B2,D4" -> its areas. Throws kInvalidAddress.
std::vector<Rect> parse_areas(std::string_view address) {
  std::vector<Rect> areas;
  std::size_t start = 0;
  while (true) {
    std::size_t comma = address.find(',', start);
    std::string_view piece = address.substr(start, comma == std::string_view::npos ? address.npos : comma - start);
    while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
    while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
    areas.push_back(parse_rect(piece));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return areas;
}

class InProcessRange final : public Range {
 public:
  InProcessRange(InProcessSheet& sheet, std::vector<Rect> areas) : sheet_(sheet), areas_(std::move(areas)) {}

  Worksheet& worksheet() const override;
  int row() const override { return areas_.front().top; }
  int column() const override { return areas_.front().left; }
  int rows_count() const override { return areas_.front().height(); }
  int columns_count() const override { return areas_.front().width(); }
  std::string address() const override {
    std::string text;
    for (const Rect& area : areas_) {
      if (!text.empty()) text += ',';
      text += rect_absolute_text(area);
    }
    return text;
  }
  void fill_down(RowValues values) override;
  void set_value(const CellValue& value) override;
  void set_values(const CellBlock& block) override;

  const Rect& single_area(const char* operation) const {
    if (areas_.size() != 1) {
      throw EngineError(kInvalidOperation, fmt::format("{} needs a single block of cells, not {}", operation, address()));
    }
    return areas_.front();
  }

 private:
  InProcessSheet& sheet_;
  std::vector<Rect> areas_;
};

class InProcessTable final : public Table {
 public:
  InProcessTable(InProcessSheet& sheet, TablePart& part) : sheet_(sheet), part_(part) {}
  std::string name() const override { return part_.name(); }
  Worksheet& worksheet() const override;
  std::unique_ptr<Range> range() const override {
    return std::make_unique<InProcessRange>(sheet_, std::vector<Rect>{part_.range()});
  }
  bool show_headers() const override { return part_.header_row_count() > 0; }
  bool show_totals() const override { return part_.totals_row_count() > 0; }
  std::unique_ptr<Range> header_row_range() const override {
    if (!show_headers()) return nullptr;
    Rect whole = part_.range();
    return std::make_unique<InProcessRange>(sheet_, std::vector<Rect>{Rect{whole.top, whole.left, whole.top, whole.right}});
  }
  void resize(const Range& new_range) override;

 private:
  InProcessSheet& sheet_;
  TablePart& part_;
};

class InProcessSheet final : public Worksheet {
 public:
  InProcessSheet(InProcessWorkbook& workbook, std::size_t index) : workbook_(workbook), index_(index) {}

  std::string name() const override;
  Workbook& workbook() const override;
  std::unique_ptr<Range> range(const std::string& address) override {
    return std::make_unique<InProcessRange>(*this, parse_areas(address));
  }
  std::unique_ptr<Range> range(int first_row, int first_column, int last_row, int last_column) override {
    Rect area{std::min(first_row, last_row), std::min(first_column, last_column), std::max(first_row, last_row),
              std::max(first_column, last_column)};
    if (area.top < 1 || area.left < 1 || area.bottom > xlsx::kMaxRow || area.right > xlsx::kMaxColumn) {
      throw EngineError(kInvalidAddress, fmt::format("Rows {}-{}, columns {}-{} are off the sheet", first_row,
                                                     last_row, first_column, last_column));
    }
    return std::make_unique<InProcessRange>(*this, std::vector<Rect>{area});
  }
  std::vector<Table*> tables() override;

  std::size_t index() const { return index_; }
  InProcessWorkbook& owner() const { return workbook_; }
  SheetPart& part();

 private:
  InProcessWorkbook& workbook_;
  std::size_t index_;
  std::vector<std::unique_ptr<InProcessTable>> tables_;
  bool tables_loaded_ = false;
};

class InProcessName final : public DefinedName {
 public:
  InProcessName(InProcessWorkbook& workbook, pugi::xml_node node) : workbook_(workbook), node_(node) {}
  std::string name() const override { return node_.attribute("name").value(); }
  std::string refers_to() const override { return std::string("=") + node_.text().get(); }
  std::unique_ptr<Range> refers_to_range() const override;
  void set_refers_to(const std::string& formula) override;

 private:
  InProcessWorkbook& workbook_;
  pugi::xml_node node_;
};

class InProcessWorkbook final : public Workbook {
 public:
  InProcessWorkbook(InProcessApplication& application, const std::string& path)
      : application_(application), path_(path), package_(std::make_unique<WorkbookPackage>(path)) {
    for (std::size_t i = 0; i < package_->sheets().size(); ++i) {
      sheets_.push_back(std::make_unique<InProcessSheet>(*this, i));
    }
  }

  Application& application() override;
  std::string path() const override { return path_; }
  std::vector<Worksheet*> sheets() override {
    open_package();
    std::vector<Worksheet*> result;
    for (auto& sheet : sheets_) result.push_back(sheet.get());
    return result;
  }
  Worksheet* find_sheet(const std::string& name) override {
    WorkbookPackage& package = open_package();
    for (std::size_t i = 0; i < sheets_.size(); ++i) {
      if (package.sheets()[i].name == name) return sheets_[i].get();
    }
    return nullptr;
  }
  Worksheet& sheet(const std::string& name) override {
    Worksheet* found = find_sheet(name);
    if (found == nullptr) throw EngineError(kNotFound, fmt::format("No sheet named '{}'", name));
    return *found;
  }
  DefinedName* find_name(const std::string& name) override {
    WorkbookPackage& package = open_package();
    std::string wanted = lowercase(name);
    for (pugi::xml_node node : package.workbook_names()) {
      if (lowercase(node.attribute("name").value()) != wanted) continue;
      auto& handle = names_[node.internal_object()];
      if (!handle) handle = std::make_unique<InProcessName>(*this, node);
      return handle.get();
    }
    return nullptr;
  }
  void save_as(const std::string& path) override;
  void close() override;

  WorkbookPackage& open_package() const {
    if (!package_) throw EngineError(kInvalidOperation, fmt::format("Workbook '{}' is closed", path_));
    return *package_;
  }
  InProcessSheet& sheet_at(std::size_t index) { return *sheets_.at(index); }
  InProcessApplication& owner() { return application_; }

 private:
  InProcessApplication& application_;
  std::string path_;
  std::unique_ptr<WorkbookPackage> package_;
  std::vector<std::unique_ptr<InProcessSheet>> sheets_;
  std::map<const void*, std::unique_ptr<InProcessName>> names_;
};

class InProcessApplication final : public Application {
 public:
  bool display_alerts() const override { return display_alerts_; }
  void set_display_alerts(bool on) override { display_alerts_ = on; }

  Workbook& open_workbook(const std::string& path, const OpenOptions&) override {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    workbooks_.push_back(std::make_unique<InProcessWorkbook>(*this, error ? path : absolute.string()));
    return *workbooks_.back();
  }

 private:
  bool display_alerts_ = true;
  // Closed workbooks stay here (without their package) so that a handle
  // kept by mistake gives an error instead of touching freed memory.
  std::vector<std::unique_ptr<InProcessWorkbook>> workbooks_;
};

// ----- Range -----------------------------------------------------------------

Worksheet& InProcessRange::worksheet() const { return sheet_; }


void InProcessRange::fill_down(RowValues values) {
  const Rect& area = single_area("Fill");
  // A header cell holds its column's name: filling over it would leave the
  // table naming columns its header no longer shows.
  for (Table* table : sheet_.tables()) {
    auto header = table->header_row_range();
    if (!header) continue;
    Rect header_area{header->row(), header->column(), header->row(), header->column() + header->columns_count() - 1};
    if (header_area.intersects(area)) {
      throw EngineError(kInvalidOperation, fmt::format("Cannot fill {}: it holds the header row of table '{}'",
                                                       rect_text(area), table->name()));
    }
  }
  sheet_.part().fill_rows(area, std::move(values));
}

void InProcessRange::set_value(const CellValue& value) { sheet_.part().write_value(single_area("Writing values"), value); }

void InProcessRange::set_values(const CellBlock& block) {
  const Rect& area = single_area("Writing values");
  sheet_.part().write_block(area.top, area.left, block);
}

// ----- Table -----------------------------------------------------------------

Worksheet& InProcessTable::worksheet() const { return sheet_; }

void InProcessTable::resize(const Range& new_range) {
  Rect current = part_.range();
  if (&new_range.worksheet() != &sheet_) {
    throw EngineError(kInvalidAddress, fmt::format("Table '{}' can only cover cells of its own sheet", name()));
  }
  if (new_range.row() != current.top || new_range.column() != current.left) {
    throw EngineError(kInvalidAddress, fmt::format("Table '{}' must keep its first cell {}", name(),
                                                   rect_text(Rect{current.top, current.left, current.top, current.left})));
  }
  const auto* range = dynamic_cast<const InProcessRange*>(&new_range);
  if (range == nullptr) throw EngineError(kInvalidOperation, "The range belongs to another application");
  const Rect& area = range->single_area("Resize");
  for (Table* other : sheet_.tables()) {
    Rect occupied = static_cast<InProcessTable*>(other)->part_.range();
    if (other != this && occupied.intersects(area)) {
      throw EngineError(kInvalidOperation, fmt::format("Table '{}' cannot cover {}: table '{}' lies at {}", name(),
                                                       rect_text(area), other->name(), rect_text(occupied)));
    }
  }
  part_.resize(area);
  if (part_.totals_row_count() > 0 && area.bottom != current.bottom) {
    sheet_.part().move_cells(Rect{current.bottom, current.left, current.bottom, current.right}, area.bottom);
  }
}

// ----- Worksheet -------------------------------------------------------------

std::string InProcessSheet::name() const { return workbook_.open_package().sheets().at(index_).name; }

Workbook& InProcessSheet::workbook() const { return workbook_; }

SheetPart& InProcessSheet::part() { return workbook_.open_package().sheet_part(index_); }

std::vector<Table*> InProcessSheet::tables() {
  if (!tables_loaded_) {
    for (TablePart* table : workbook_.open_package().tables(index_)) {
      tables_.push_back(std::make_unique<InProcessTable>(*this, *table));
    }
    tables_loaded_ = true;
  }
  std::vector<Table*> result;
  for (auto& table : tables_) result.push_back(table.get());
  return result;
}

// ----- Defined name ----------------------------------------------------------

std::unique_ptr<Range> InProcessName::refers_to_range() const {
  std::string text = node_.text().get();
  auto reference = xlsx::parse_range_ref(text);
  if (!reference || reference->sheet.empty()) {
    throw EngineError(kInvalidAddress, fmt::format("Name '{}' does not refer to a range of cells: {}", name(), text));
  }
  Worksheet* sheet = workbook_.find_sheet(reference->sheet);
  if (sheet == nullptr) {
    throw EngineError(kInvalidAddress, fmt::format("Name '{}' refers to a missing sheet: {}", name(), text));
  }
  return std::make_unique<InProcessRange>(
      static_cast<InProcessSheet&>(*sheet),
      std::vector<Rect>{Rect{reference->first.row, reference->first.col, reference->last.row, reference->last.col}});
}

void InProcessName::set_refers_to(const std::string& formula) {
  WorkbookPackage& package = workbook_.open_package();
  std::string_view text = formula;
  if (!text.empty() && text.front() == '=') text.remove_prefix(1);
  if (text.empty()) throw EngineError(kInvalidAddress, fmt::format("Name '{}' cannot refer to nothing", name()));
  node_.text().set(std::string(text).c_str());
  package.mark_workbook_modified();
}

// ----- Workbook --------------------------------------------------------------

Application& InProcessWorkbook::application() { return application_; }

void InProcessWorkbook::save_as(const std::string& path) {
  WorkbookPackage& package = open_package();
  std::error_code error;
  fs::path target = fs::absolute(path, error);
  if (error || path.empty()) throw EngineError(kIoError, fmt::format("Cannot save to '{}'", path));
  if (fs::exists(target, error)) {
    if (fs::is_directory(target, error)) {
      throw EngineError(kIoError, fmt::format("Cannot save to '{}': it is a folder", target.string()));
    }
    if (application_.display_alerts()) {
      throw EngineError(kFileExists, fmt::format("A file named '{}' already exists", target.string()));
    }
  }
  package.save(target.string());
  path_ = target.string();
}

void InProcessWorkbook::close() {
  if (!package_) return;
  names_.clear();
  sheets_.clear();
  package_.reset();
}

}  // namespace

std::shared_ptr<Application> create_application() { return std::make_shared<InProcessApplication>(); }


}  // namespace ov::engine
