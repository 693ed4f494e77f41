// A scripted stand-in for the spreadsheet application, for the export's
// tests: sheets with cells, tables, defined names, per-sheet selection and
// scroll position, a clipboard, and failures injected by operation name.
// Every call is recorded in `calls` so tests can check the operations made.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/engine/engine.h"
#include "platform/xlsx/cell_ref.h"

namespace ov::excel_export::testing {

struct FakeApp;
struct FakeBook;
struct FakeSheet;

// Shared by everything of one fake application.
struct FakeWorld {
  std::vector<std::string> calls;
  std::map<std::string, int> failures;  // operation -> failures left
  std::vector<double> settles;

  void op(const std::string& name) {
    calls.push_back(name);
    auto it = failures.find(name);
    if (it != failures.end() && it->second > 0) {
      --it->second;
      throw engine::EngineError("COMError", name + " refused");
    }
  }
  int count(const std::string& name) const {
    int n = 0;
    for (const auto& c : calls) n += c == name;
    return n;
  }
};

struct FakeRange : engine::Range {
  FakeSheet* sheet;
  int r1, c1, r2, c2;
  FakeRange(FakeSheet* s, int a, int b, int c, int d) : sheet(s), r1(a), c1(b), r2(c), c2(d) {}

  engine::Worksheet& worksheet() const override;
  int row() const override { return r1; }
  int column() const override { return c1; }
  int rows_count() const override { return r2 - r1 + 1; }
  int columns_count() const override { return c2 - c1 + 1; }
  std::string address() const override {
    xlsx::A1Ref a{r1, c1, true, true}, b{r2, c2, true, true};
    if (a == b) return xlsx::format_absolute(a);
    return xlsx::format_absolute(a) + ":" + xlsx::format_absolute(b);
  }
  std::string relative() const {
    return xlsx::column_letters(c1) + std::to_string(r1) + ":" + xlsx::column_letters(c2) + std::to_string(r2);
  }
  void select() override;
  void copy() override;
  void paste_special_all() override;
  void set_value(const engine::CellValue& value) override;
  void set_values(const engine::CellBlock& block) override;
};

struct FakeTable : engine::Table {
  FakeSheet* sheet;
  std::string table_name;
  int r1, c1, r2, c2;
  bool headers = true;
  FakeTable(FakeSheet* s, std::string n, int a, int b, int c, int d, bool h)
      : sheet(s), table_name(std::move(n)), r1(a), c1(b), r2(c), c2(d), headers(h) {}

  std::string name() const override { return table_name; }
  engine::Worksheet& worksheet() const override;
  std::unique_ptr<engine::Range> range() const override { return std::make_unique<FakeRange>(sheet, r1, c1, r2, c2); }
  bool show_headers() const override { return headers; }
  bool show_totals() const override { return false; }
  std::unique_ptr<engine::Range> header_row_range() const override {
    return headers ? std::make_unique<FakeRange>(sheet, r1, c1, r1, c2) : nullptr;
  }
  void resize(const engine::Range& new_range) override;
};

struct FakeSheet : engine::Worksheet {
  FakeBook* book;
  std::string sheet_name;
  std::map<std::pair<int, int>, engine::CellValue> cells;
  std::vector<std::unique_ptr<FakeTable>> table_list;
  std::string selection = "$A$1";
  int scroll_row = 1, scroll_col = 1;

  FakeSheet(FakeBook* b, std::string n) : book(b), sheet_name(std::move(n)) {}
  std::string name() const override { return sheet_name; }
  engine::Workbook& workbook() const override;
  void activate() override;
  std::unique_ptr<engine::Range> range(const std::string& address) override {
    auto parsed = xlsx::parse_range_ref(address);
    if (!parsed || !parsed->sheet.empty()) throw engine::EngineError(engine::kInvalidAddress, "bad address " + address);
    return std::make_unique<FakeRange>(this, parsed->first.row, parsed->first.col, parsed->last.row, parsed->last.col);
  }
  std::unique_ptr<engine::Range> range(int a, int b, int c, int d) override {
    return std::make_unique<FakeRange>(this, a, b, c, d);
  }
  std::vector<engine::Table*> tables() override;
  FakeTable& add_table(const std::string& n, int a, int b, int c, int d, bool headers = true) {
    table_list.push_back(std::make_unique<FakeTable>(this, n, a, b, c, d, headers));
    return *table_list.back();
  }
  const engine::CellValue* at(int r, int c) const {
    auto it = cells.find({r, c});
    return it == cells.end() ? nullptr : &it->second;
  }
};

struct FakeName : engine::DefinedName {
  FakeBook* book;
  std::string defined_name;
  std::string formula;
  FakeName(FakeBook* b, std::string n, std::string f) : book(b), defined_name(std::move(n)), formula(std::move(f)) {}
  std::string name() const override { return defined_name; }
  std::string refers_to() const override { return formula; }
  std::unique_ptr<engine::Range> refers_to_range() const override;
  void set_refers_to(const std::string& f) override;
};

struct FakeWindow : engine::Window {
  FakeBook* book;
  explicit FakeWindow(FakeBook* b) : book(b) {}
  std::string selection_address() const override;
  int scroll_row() const override;
  int scroll_column() const override;
  void set_scroll_row(int row) override;
  void set_scroll_column(int column) override;
  void scroll_workbook_tabs(int sheets) override;
  int first_visible_tab() const override { return first_tab; }
  int first_tab = 3;
};

struct FakeBook : engine::Workbook {
  FakeApp* app;
  FakeWorld* world;
  std::string file;
  std::vector<std::unique_ptr<FakeSheet>> sheet_list;
  std::vector<std::unique_ptr<FakeName>> names;
  FakeSheet* active = nullptr;
  FakeWindow window{this};
  bool closed = false;
  std::vector<std::string> saved_to;

  FakeBook(FakeApp* a, FakeWorld* w, std::string f) : app(a), world(w), file(std::move(f)) {}
  engine::Application& application() override;
  std::string path() const override { return file; }
  std::vector<engine::Worksheet*> sheets() override {
    world->op("sheets");
    std::vector<engine::Worksheet*> out;
    for (auto& s : sheet_list) out.push_back(s.get());
    return out;
  }
  engine::Worksheet* find_sheet(const std::string& n) override {
    for (auto& s : sheet_list)
      if (s->sheet_name == n) return s.get();
    return nullptr;
  }
  engine::Worksheet& sheet(const std::string& n) override {
    if (auto* s = find_sheet(n)) return *s;
    throw engine::EngineError(engine::kNotFound, "no sheet " + n);
  }
  engine::Worksheet& active_sheet() override {
    world->op("active_sheet");
    return *active;
  }
  engine::Window& active_window() override { return window; }
  engine::DefinedName* find_name(const std::string& n) override {
    for (auto& x : names)
      if (x->defined_name == n) return x.get();
    return nullptr;
  }
  void save_as(const std::string& p) override;
  void close() override {
    world->op("close");
    closed = true;
  }

  FakeSheet& add_sheet(const std::string& n) {
    sheet_list.push_back(std::make_unique<FakeSheet>(this, n));
    if (!active) active = sheet_list.back().get();
    return *sheet_list.back();
  }
  void add_name(const std::string& n, const std::string& f) { names.push_back(std::make_unique<FakeName>(this, n, f)); }
  FakeSheet& fake_sheet(const std::string& n) { return static_cast<FakeSheet&>(sheet(n)); }
};

struct FakeApp : engine::Application {
  FakeWorld world;
  bool is_visible = false, updating = true, alerts = true;
  std::vector<std::unique_ptr<FakeBook>> books;
  std::unique_ptr<FakeRange> clipboard;
  // Builds the workbook that open_workbook returns for a path.
  std::function<void(FakeBook&)> template_builder;
  std::vector<bool> alerts_at_save;

  bool visible() const override { return is_visible; }
  void set_visible(bool v) override {
    world.op(fmt::format("set_visible:{}", v));
    is_visible = v;
  }
  bool screen_updating() const override { return updating; }
  void set_screen_updating(bool on) override {
    world.op(fmt::format("set_screen_updating:{}", on));
    updating = on;
  }
  bool display_alerts() const override { return alerts; }
  void set_display_alerts(bool on) override {
    world.op(fmt::format("set_display_alerts:{}", on));
    alerts = on;
  }
  engine::Workbook& open_workbook(const std::string& p, const engine::OpenOptions&) override {
    world.op("open:" + p);
    books.push_back(std::make_unique<FakeBook>(this, &world, p));
    if (template_builder) template_builder(*books.back());
    return *books.back();
  }
  void settle(double seconds) override { world.settles.push_back(seconds); }
};

// A host whose running instance is `running` (nullptr: none; start_new
// then creates one that becomes running).
struct FakeHost : engine::ApplicationHost {
  std::shared_ptr<FakeApp> running;
  std::function<void(FakeBook&)> template_builder;
  bool is_available = true;
  int started = 0;
  bool available() const override { return is_available; }
  std::shared_ptr<engine::Application> find_running() override { return running; }
  std::shared_ptr<engine::Application> start_new() override {
    running = std::make_shared<FakeApp>();
    running->template_builder = template_builder;
    ++started;
    return running;
  }
};

// --- Definitions that need the complete types ----------------------------------

inline engine::Worksheet& FakeRange::worksheet() const { return *sheet; }
inline void FakeRange::select() {
  sheet->book->world->op("select:" + sheet->sheet_name + "!" + address());
  sheet->selection = address();
}
inline void FakeRange::copy() {
  sheet->book->world->op("copy:" + relative());
  sheet->book->app->clipboard = std::make_unique<FakeRange>(sheet, r1, c1, r2, c2);
}
inline void FakeRange::paste_special_all() {
  sheet->book->world->op("paste:" + relative());
  auto& clip = sheet->book->app->clipboard;
  if (!clip) throw engine::EngineError(engine::kInvalidOperation, "empty clipboard");
  for (int r = r1; r <= r2; ++r)
    for (int c = 0; c < clip->columns_count(); ++c)
      if (auto* v = clip->sheet->at(clip->r1, clip->c1 + c)) sheet->cells[{r, c1 + c}] = *v;
  sheet->selection = address();
}
inline void FakeRange::set_value(const engine::CellValue& value) {
  sheet->book->world->op("set_value:" + relative());
  for (int r = r1; r <= r2; ++r)
    for (int c = c1; c <= c2; ++c) sheet->cells[{r, c}] = value;
}
inline void FakeRange::set_values(const engine::CellBlock& block) {
  sheet->book->world->op(fmt::format("set_values:{}{}", xlsx::column_letters(c1), r1));
  for (std::size_t i = 0; i < block.size(); ++i)
    for (std::size_t j = 0; j < block[i].size(); ++j)
      sheet->cells[{r1 + static_cast<int>(i), c1 + static_cast<int>(j)}] = block[i][j];
}
inline engine::Worksheet& FakeTable::worksheet() const { return *sheet; }
inline void FakeTable::resize(const engine::Range& new_range) {
  sheet->book->world->op("resize:" + table_name);
  r1 = new_range.row();
  c1 = new_range.column();
  r2 = r1 + new_range.rows_count() - 1;
  c2 = c1 + new_range.columns_count() - 1;
}
inline engine::Workbook& FakeSheet::workbook() const { return *book; }
inline void FakeSheet::activate() {
  book->world->op("activate:" + sheet_name);
  book->active = this;
}
inline std::vector<engine::Table*> FakeSheet::tables() {
  book->world->op("tables:" + sheet_name);
  std::vector<engine::Table*> out;
  for (auto& t : table_list) out.push_back(t.get());
  return out;
}
inline std::unique_ptr<engine::Range> FakeName::refers_to_range() const {
  auto parsed = xlsx::parse_range_ref(formula[0] == '=' ? formula.substr(1) : formula);
  if (!parsed || parsed->sheet.empty()) throw engine::EngineError(engine::kInvalidAddress, "not a range: " + formula);
  auto& s = book->fake_sheet(parsed->sheet);
  return std::make_unique<FakeRange>(&s, parsed->first.row, parsed->first.col, parsed->last.row, parsed->last.col);
}
inline void FakeName::set_refers_to(const std::string& f) {
  book->world->op("refers_to:" + defined_name + "=" + f);
  formula = f;
}
inline std::string FakeWindow::selection_address() const {
  book->world->op("selection:" + book->active->sheet_name);
  return book->active->selection;
}
inline int FakeWindow::scroll_row() const {
  book->world->op("scroll_row:" + book->active->sheet_name);
  return book->active->scroll_row;
}
inline int FakeWindow::scroll_column() const { return book->active->scroll_col; }
inline void FakeWindow::set_scroll_row(int row) {
  book->world->op("set_scroll_row:" + book->active->sheet_name);
  book->active->scroll_row = row;
}
inline void FakeWindow::set_scroll_column(int column) { book->active->scroll_col = column; }
inline void FakeWindow::scroll_workbook_tabs(int sheets) {
  book->world->op(fmt::format("scroll_tabs:{}", sheets));
  first_tab = std::max(1, first_tab + sheets);
}
inline engine::Application& FakeBook::application() { return *app; }
inline void FakeBook::save_as(const std::string& p) {
  world->op("save_as");
  app->alerts_at_save.push_back(app->alerts);
  saved_to.push_back(p);
  file = p;
  std::FILE* f = std::fopen(p.c_str(), "w");
  if (!f) throw engine::EngineError(engine::kIoError, "cannot write " + p);
  std::fputs("saved", f);
  std::fclose(f);
}

}  // namespace ov::excel_export::testing
