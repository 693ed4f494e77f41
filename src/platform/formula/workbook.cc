#include "platform/formula/workbook.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <tuple>
#include <stdexcept>
#include <unordered_map>

#include "platform/formula/cell_store.h"
#include "platform/formula/coercion.h"
#include "platform/formula/dependency_order.h"
#include "platform/formula/evaluator.h"
#include "platform/formula/parser.h"
#include "platform/formula/range_index.h"
#include "platform/text/ascii.h"

namespace ov::formula {

struct Workbook::Impl final : EvalModel, ParseEnv {
  struct Sheet {
    std::string name;
    CellStore cells;
    std::vector<bool> hidden_rows;
    std::vector<bool> filtered_rows;
    bool unsupported = false;
  };
  // One formula text held by one or more cells (a block of them for a
  // shared formula or a filled column), parsed at calculation.
  struct Group {
    int sheet = 0;
    int origin_row = 1;
    int origin_col = 1;
    std::string text;
    bool array = false;
    std::unique_ptr<Formula> parsed;
  };
  struct FormulaCell {
    int sheet = 0;
    int row = 0;
    int col = 0;
    std::uint32_t group = 0;  // kNoGroup: a cell marked unsupported
    bool has_result = false;
  };
  static constexpr std::uint32_t kNoGroup = 0xFFFFFFFF;
  struct Name {
    std::optional<int> scope;
    std::string text;
    std::unique_ptr<Formula> parsed;
  };

  DateSystem dates;
  std::vector<Sheet> sheets;
  std::vector<Group> groups;
  std::vector<FormulaCell> formula_cells;
  std::vector<Scalar> results;
  std::vector<TableDef> tables;
  std::unordered_map<std::string, std::vector<Name>> names;  // by upper-case name
  const FunctionRegistry* functions_ = nullptr;
  // Per sheet, per column: the formula cells by row, for finding the formula
  // cells inside a referenced area.
  std::vector<std::map<int, std::vector<std::pair<int, std::uint32_t>>>> formula_index;
  std::size_t result_count = 0;

  // --- ParseEnv -------------------------------------------------------------
  std::optional<int> find_sheet(std::string_view name) const override {
    for (std::size_t i = 0; i < sheets.size(); ++i)
      if (equal_ignoring_case(sheets[i].name, name)) return static_cast<int>(i);
    return std::nullopt;
  }
  std::optional<int> find_table(std::string_view name) const override {
    for (std::size_t i = 0; i < tables.size(); ++i)
      if (equal_ignoring_case(tables[i].name, name)) return static_cast<int>(i);
    return std::nullopt;
  }
  std::optional<int> table_at(int sheet, int row, int col) const override {
    for (std::size_t i = 0; i < tables.size(); ++i)
      if (tables[i].sheet == sheet && tables[i].range.contains({row, col, row, col})) return static_cast<int>(i);
    return std::nullopt;
  }
  std::optional<int> find_table_column(int table, std::string_view name) const override {
    const auto& columns = tables[table].columns;
    for (std::size_t i = 0; i < columns.size(); ++i)
      if (equal_ignoring_case(columns[i], name)) return static_cast<int>(i);
    return std::nullopt;
  }
  const FunctionRegistry& functions() const override { return *functions_; }

  // --- EvalModel ------------------------------------------------------------
  Scalar value(int sheet, int row, int col) const override {
    if (sheets[sheet].unsupported) throw Unsupported("a sheet whose cells are not known");
    const CellStore& cells = sheets[sheet].cells;
    std::uint64_t payload = 0;
    const CellStore::Kind kind = cells.kind_and_payload(row, col, payload);
    if (kind != CellStore::Kind::kFormula) return cells.value_of(kind, payload);
    const std::uint32_t id = static_cast<std::uint32_t>(payload);
    if (!formula_cells[id].has_result) throw Unsupported("a cell without a result");
    return results[id];
  }
  std::optional<Error> append_numbers(int sheet, const xlsx::CellRange& area,
                                      std::vector<double>& numbers) const override {
    if (sheets[sheet].unsupported) throw Unsupported("a sheet whose cells are not known");
    const CellStore& cells = sheets[sheet].cells;
    const int right = std::min(area.right, cells.last_col());
    struct Column {
      std::span<const CellStore::Kind> kinds;
      std::span<const std::uint64_t> payloads;
    };
    std::vector<Column> columns;
    for (int c = area.left; c <= right; ++c) columns.push_back({cells.kinds(c), cells.payloads(c)});
    const int bottom = std::min(area.bottom, cells.last_row());
    for (int r = area.top; r <= bottom; ++r) {
      const std::size_t i = static_cast<std::size_t>(r - 1);
      for (const Column& column : columns) {
        if (i >= column.kinds.size()) continue;
        const std::uint64_t payload = column.payloads[i];
        switch (column.kinds[i]) {
          case CellStore::Kind::kNumber:
            numbers.push_back(CellStore::value_of_number(payload));
            break;
          case CellStore::Kind::kError:
            return static_cast<Error>(payload);
          case CellStore::Kind::kFormula: {
            const auto id = static_cast<std::uint32_t>(payload);
            if (!formula_cells[id].has_result) throw Unsupported("a cell without a result");
            const Scalar& result = results[id];
            if (const double* n = std::get_if<double>(&result)) numbers.push_back(*n);
            else if (const Error* e = std::get_if<Error>(&result)) return *e;
            break;
          }
          default:
            break;
        }
      }
    }
    return std::nullopt;
  }
  // Running sums of the columns that hold no formula (their values do
  // not change while the workbook is calculated), from a top row down.
  struct PrefixSums {
    int top = 0;
    std::vector<double> sums;          // sums[k]: rows top .. top + k - 1
    std::size_t first_error = SIZE_MAX;  // index of the first error, if any
    Error error = Error::kValue;
  };
  // One per column at most, for the first top row asked: a window sliding
  // down (SUM(A1:A10) filled down) takes the plain path.
  mutable std::map<std::pair<int, int>, PrefixSums> prefix_sums;

  std::optional<std::variant<double, Error>> column_sum(int sheet, const xlsx::CellRange& area) const override {
    if (area.left != area.right || sheets[sheet].unsupported) return std::nullopt;
    const int col = area.left;
    if (formula_index.size() > static_cast<std::size_t>(sheet) && formula_index[sheet].count(col)) return std::nullopt;
    const CellStore& cells = sheets[sheet].cells;
    const int last = std::min(area.bottom, cells.last_row());
    if (last < area.top) return 0.0;
    auto key = std::make_pair(sheet, col);
    auto found = prefix_sums.find(key);
    if (found != prefix_sums.end() && found->second.top != area.top) return std::nullopt;
    if (found == prefix_sums.end()) {
      // Only worth it for a block read again and again from the same top.
      if (area.bottom - area.top < 64) return std::nullopt;
      PrefixSums prefix;
      prefix.top = area.top;
      const auto kinds = cells.kinds(col);
      const auto payloads = cells.payloads(col);
      prefix.sums.reserve(static_cast<std::size_t>(cells.last_row() - area.top + 2));
      prefix.sums.push_back(0.0);
      for (int r = area.top; r <= cells.last_row(); ++r) {
        const std::size_t i = static_cast<std::size_t>(r - 1);
        double total = prefix.sums.back();
        if (i < kinds.size()) {
          if (kinds[i] == CellStore::Kind::kFormula) return std::nullopt;  // not calculated yet, maybe
          if (kinds[i] == CellStore::Kind::kNumber) total += CellStore::value_of_number(payloads[i]);
          else if (kinds[i] == CellStore::Kind::kError && prefix.first_error == SIZE_MAX) {
            prefix.first_error = prefix.sums.size() - 1;
            prefix.error = static_cast<Error>(payloads[i]);
          }
        }
        prefix.sums.push_back(total);
      }
      found = prefix_sums.emplace(key, std::move(prefix)).first;
    }
    const PrefixSums& prefix = found->second;
    const std::size_t count = static_cast<std::size_t>(last - area.top + 1);
    if (prefix.first_error < count) return prefix.error;
    return prefix.sums[count];
  }

  // The blocks criteria functions asked about during the calculation
  // running, and the index of those asked again.
  struct RangeIndexes {
    struct Entry {
      int asks = 0;
      bool declined = false;  // holds a formula without a result
      std::optional<RangeIndex> index;
    };
    std::map<std::tuple<int, int, int, int, int>, Entry> entries;
  };
  // Set while calculate() runs, so that an index never outlives the values
  // it was made from.
  RangeIndexes* range_indexes = nullptr;

  const RangeIndex* range_index(int sheet, const xlsx::CellRange& area) const override {
    if (!range_indexes || sheets[sheet].unsupported) return nullptr;
    RangeIndexes::Entry& entry =
        range_indexes->entries[std::make_tuple(sheet, area.top, area.left, area.bottom, area.right)];
    if (entry.index) return &*entry.index;
    // A block asked once costs less to scan than to index.
    if (entry.declined || ++entry.asks < 2) return nullptr;
    entry.index = indexed(sheet, area);
    entry.declined = !entry.index;
    return entry.index ? &*entry.index : nullptr;
  }

  // The block's values, once every formula in it has its result: a
  // formula is calculated after the cells it reads, so a reader finding
  // one without a result will never see it get one.
  std::optional<RangeIndex> indexed(int sheet, const xlsx::CellRange& area) const {
    const CellStore& cells = sheets[sheet].cells;
    RangeIndex index(static_cast<double>(area.height()) * area.width(), dates);
    const int bottom = std::min(area.bottom, cells.last_row());
    const int right = std::min(area.right, cells.last_col());
    for (int c = area.left; c <= right; ++c) {
      const auto kinds = cells.kinds(c);
      const auto payloads = cells.payloads(c);
      for (int r = area.top; r <= bottom && static_cast<std::size_t>(r - 1) < kinds.size(); ++r) {
        const std::size_t i = static_cast<std::size_t>(r - 1);
        if (kinds[i] != CellStore::Kind::kFormula) {
          index.add(cells.value_of(kinds[i], payloads[i]));
          continue;
        }
        const auto id = static_cast<std::uint32_t>(payloads[i]);
        if (!formula_cells[id].has_result) return std::nullopt;
        index.add(results[id]);
      }
    }
    index.finish();
    return index;
  }

  int last_row(int sheet) const override { return sheets[sheet].cells.last_row(); }
  int last_col(int sheet) const override { return sheets[sheet].cells.last_col(); }
  bool row_hidden(int sheet, int row) const override {
    const auto& hidden = sheets[sheet].hidden_rows;
    return row >= 1 && row < static_cast<int>(hidden.size()) && hidden[row];
  }
  bool row_filtered(int sheet, int row) const override {
    const auto& filtered = sheets[sheet].filtered_rows;
    return row >= 1 && row < static_cast<int>(filtered.size()) && filtered[row];
  }
  bool is_subtotal(int sheet, int row, int col) const override {
    const CellStore& cells = sheets[sheet].cells;
    if (cells.kind(row, col) != CellStore::Kind::kFormula) return false;
    const FormulaCell& cell = formula_cells[cells.formula_cell(row, col)];
    return cell.group != kNoGroup && groups[cell.group].parsed && groups[cell.group].parsed->calls_subtotal;
  }
  DateSystem date_system() const override { return dates; }
  const Formula* find_name(std::string_view name, int sheet, int scope_sheet) const override {
    auto it = names.find(std::string(name));
    if (it == names.end()) return nullptr;
    const Formula* global = nullptr;
    for (const Name& n : it->second) {
      if (scope_sheet >= 0) {
        if (n.scope == scope_sheet) return n.parsed.get();
        continue;
      }
      if (n.scope == sheet) return n.parsed.get();
      if (!n.scope) global = n.parsed.get();
    }
    return scope_sheet >= 0 ? nullptr : global;
  }
  const TableDef& table(int index) const override { return tables[index]; }

  // --- Cells ---------------------------------------------------------------
  void check_cell(int sheet, int row, int col) const {
    if (sheet < 0 || sheet >= static_cast<int>(sheets.size()) || row < 1 || row > xlsx::kMaxRow || col < 1 ||
        col > xlsx::kMaxColumn)
      throw std::out_of_range("no such cell");
  }

  void add_formula_cell(int sheet, int row, int col, std::uint32_t group) {
    check_cell(sheet, row, col);
    CellStore& cells = sheets[sheet].cells;
    std::uint32_t id;
    if (cells.kind(row, col) == CellStore::Kind::kFormula) {
      id = cells.formula_cell(row, col);
      formula_cells[id].group = group;
    } else {
      id = static_cast<std::uint32_t>(formula_cells.size());
      formula_cells.push_back({sheet, row, col, group, false});
      results.emplace_back();
      cells.set_formula(row, col, id);
    }
  }

  std::uint32_t add_group(int sheet, int row, int col, std::string_view text, bool array) {
    groups.push_back({sheet, row, col, std::string(text), array, nullptr});
    return static_cast<std::uint32_t>(groups.size() - 1);
  }

  // --- Calculation -------------------------------------------------------------
  void parse_all() {
    for (auto& [key, list] : names)
      for (Name& n : list)
        if (!n.parsed) n.parsed = std::make_unique<Formula>(parse_formula(n.text, *this, n.scope.value_or(0), 1, 1));
    for (Group& g : groups) {
      if (g.parsed) continue;
      g.parsed = std::make_unique<Formula>(parse_formula(g.text, *this, g.sheet, g.origin_row, g.origin_col));
      g.parsed->array = g.array;
      g.text = std::string();
    }
  }

  void index_formulas() {
    formula_index.assign(sheets.size(), {});
    for (std::uint32_t id = 0; id < formula_cells.size(); ++id) {
      const FormulaCell& cell = formula_cells[id];
      formula_index[cell.sheet][cell.col].emplace_back(cell.row, id);
    }
    for (auto& sheet : formula_index)
      for (auto& [col, rows] : sheet) std::sort(rows.begin(), rows.end());
  }

  void formulas_in(const Area& area, std::vector<std::uint32_t>& out) const {
    const auto& columns = formula_index[area.sheet];
    for (auto it = columns.lower_bound(area.cells.left); it != columns.end() && it->first <= area.cells.right; ++it) {
      const auto& rows = it->second;
      auto from = std::lower_bound(rows.begin(), rows.end(), std::make_pair(area.cells.top, std::uint32_t{0}));
      for (; from != rows.end() && from->first <= area.cells.bottom; ++from) out.push_back(from->second);
    }
  }

  // Blocks read by several formulas, for the calculation order: a block of
  // many formulas read again and again (a whole computed column counted on
  // every row) stands for them as one node, each reader depending on it and
  // it on its formulas, so that ordering costs one step per reader rather
  // than one per formula each reader reads. Its nodes are numbered from the
  // count of formula cells on.
  struct SharedBlocks {
    std::uint32_t first_node = 0;
    // Blocks of kSharedBlockCells cells or more read so far: their node, or
    // kNoGroup while they have been read once only.
    std::map<std::tuple<int, int, int, int, int>, std::uint32_t> nodes;
    std::vector<std::vector<std::uint32_t>> formulas;  // by node - first_node, until the order asks for them
  };
  static constexpr double kSharedBlockCells = 64;
  static constexpr std::size_t kSharedBlockFormulas = 64;

  // Appends the formula cells `area` holds, or the node standing for them.
  void append_formulas_read(const Area& area, SharedBlocks& shared, std::vector<std::uint32_t>& out) const {
    if (static_cast<double>(area.cells.height()) * area.cells.width() < kSharedBlockCells) {
      formulas_in(area, out);
      return;
    }
    const auto key = std::make_tuple(area.sheet, area.cells.top, area.cells.left, area.cells.bottom, area.cells.right);
    auto [found, first_read] = shared.nodes.try_emplace(key, kNoGroup);
    if (found->second != kNoGroup) {
      out.push_back(found->second);
      return;
    }
    const std::size_t before = out.size();
    formulas_in(area, out);
    if (first_read || out.size() - before < kSharedBlockFormulas) return;
    found->second = shared.first_node + static_cast<std::uint32_t>(shared.formulas.size());
    shared.formulas.emplace_back(out.begin() + static_cast<std::ptrdiff_t>(before), out.end());
    out.resize(before);
    out.push_back(found->second);
  }

  void calculate(const FunctionRegistry& registry) {
    functions_ = &registry;
    prefix_sums.clear();
    parse_all();
    index_formulas();
    const std::size_t count = formula_cells.size();
    std::vector<bool> unsupported(count, false);
    std::vector<Area> areas;
    SharedBlocks shared;
    shared.first_node = static_cast<std::uint32_t>(count);
    auto precedents = [&](std::uint32_t id, std::vector<std::uint32_t>& out) {
      if (id >= count) {
        out.swap(shared.formulas[id - count]);  // asked once per node
        return;
      }
      const FormulaCell& cell = formula_cells[id];
      if (cell.group == kNoGroup) {
        unsupported[id] = true;
        return;
      }
      const Formula& formula = *groups[cell.group].parsed;
      if (!formula.unsupported.empty()) unsupported[id] = true;
      areas.clear();
      std::string reason;
      collect_precedents(formula, *this, {cell.sheet, cell.row, cell.col}, areas, reason);
      if (!reason.empty()) unsupported[id] = true;
      for (const Area& area : areas) {
        if (sheets[area.sheet].unsupported) unsupported[id] = true;
        append_formulas_read(area, shared, out);
      }
      unsupported.resize(count + shared.formulas.size(), false);
    };
    // A cell reading a cell without a result has none either.
    auto finished = [&](std::uint32_t id, const std::vector<std::uint32_t>& read, const std::vector<bool>& on_cycle) {
      for (std::uint32_t p : read)
        if (unsupported[p] || on_cycle[p]) {
          unsupported[id] = true;
          return;
        }
    };
    DependencyOrder order = order_by_dependencies(count, precedents, finished);

    // No cell has its result of this calculation yet: a result left from
    // the last one is never read, nor indexed.
    for (FormulaCell& cell : formula_cells) cell.has_result = false;
    RangeIndexes indexes;
    range_indexes = &indexes;
    struct Release {
      RangeIndexes*& indexes;
      ~Release() { indexes = nullptr; }
    } release{range_indexes};
    Evaluator evaluator(*this);
    result_count = 0;
    for (std::uint32_t id : order.order) {
      if (id >= count) continue;  // a shared block: its formulas are in the order
      FormulaCell& cell = formula_cells[id];
      cell.has_result = false;
      if (unsupported[id] || order.on_cycle[id]) {
        unsupported[id] = true;
        continue;
      }
      try {
        results[id] = evaluator.evaluate(*groups[cell.group].parsed, {cell.sheet, cell.row, cell.col});
        cell.has_result = true;
        ++result_count;
      } catch (const Unsupported&) {
        unsupported[id] = true;
      } catch (const std::exception&) {
        // A function that failed in a way nobody foresaw: no result rather
        // than a lost workbook.
        unsupported[id] = true;
      }
    }
  }
};

Workbook::Workbook(DateSystem dates) : impl_(std::make_unique<Impl>()) { impl_->dates = dates; }
Workbook::~Workbook() = default;
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;

DateSystem Workbook::date_system() const { return impl_->dates; }

int Workbook::add_sheet(std::string name) {
  impl_->sheets.push_back({std::move(name), {}, {}, {}, false});
  return static_cast<int>(impl_->sheets.size() - 1);
}

int Workbook::sheet_count() const { return static_cast<int>(impl_->sheets.size()); }
const std::string& Workbook::sheet_name(int sheet) const { return impl_->sheets.at(sheet).name; }
std::optional<int> Workbook::find_sheet(std::string_view name) const { return impl_->find_sheet(name); }

void Workbook::set_value(int sheet, int row, int col, Scalar value) {
  impl_->check_cell(sheet, row, col);
  CellStore& cells = impl_->sheets[sheet].cells;
  if (cells.kind(row, col) == CellStore::Kind::kFormula) {
    // The formula cell stays in the list, without a formula: an unsupported
    // cell nobody reads as a formula again.
    impl_->formula_cells[cells.formula_cell(row, col)].group = Impl::kNoGroup;
  }
  cells.set(row, col, value);
}

void Workbook::set_formula(int sheet, int row, int col, std::string_view text) {
  impl_->add_formula_cell(sheet, row, col, impl_->add_group(sheet, row, col, text, false));
}

void Workbook::set_array_formula(int sheet, int row, int col, std::string_view text) {
  impl_->add_formula_cell(sheet, row, col, impl_->add_group(sheet, row, col, text, true));
}

void Workbook::set_formula_down(int sheet, int row, int col, int count, std::string_view text) {
  std::uint32_t group = impl_->add_group(sheet, row, col, text, false);
  for (int i = 0; i < count; ++i) impl_->add_formula_cell(sheet, row + i, col, group);
}

void Workbook::set_formula_block(int sheet, const xlsx::CellRange& cells, int origin_row, int origin_col,
                                 std::string_view text) {
  std::uint32_t group = impl_->add_group(sheet, origin_row, origin_col, text, false);
  for (int r = cells.top; r <= cells.bottom; ++r)
    for (int c = cells.left; c <= cells.right; ++c) impl_->add_formula_cell(sheet, r, c, group);
}

std::uint32_t Workbook::add_shared_formula(int sheet, int origin_row, int origin_col, std::string_view text) {
  return impl_->add_group(sheet, origin_row, origin_col, text, false);
}

void Workbook::set_shared_formula(int sheet, int row, int col, std::uint32_t shared) {
  if (shared >= impl_->groups.size()) throw std::out_of_range("no such shared formula");
  impl_->add_formula_cell(sheet, row, col, shared);
}

void Workbook::set_unsupported(int sheet, int row, int col) { impl_->add_formula_cell(sheet, row, col, Impl::kNoGroup); }

void Workbook::set_row_hidden(int sheet, int row) {
  impl_->check_cell(sheet, row, 1);
  auto& hidden = impl_->sheets[sheet].hidden_rows;
  if (row >= static_cast<int>(hidden.size())) hidden.resize(row + 1, false);
  hidden[row] = true;
}

void Workbook::set_sheet_unsupported(int sheet) { impl_->sheets.at(sheet).unsupported = true; }

void Workbook::set_row_filtered(int sheet, int row) {
  set_row_hidden(sheet, row);
  auto& filtered = impl_->sheets[sheet].filtered_rows;
  if (row >= static_cast<int>(filtered.size())) filtered.resize(row + 1, false);
  filtered[row] = true;
}

void Workbook::add_name(std::string name, std::string formula, std::optional<int> scope_sheet) {
  impl_->names[ascii_upper(name)].push_back({scope_sheet, std::move(formula), nullptr});
}

void Workbook::add_table(TableDef table) { impl_->tables.push_back(std::move(table)); }

void Workbook::calculate(const FunctionRegistry& functions) { impl_->calculate(functions); }

std::optional<Scalar> Workbook::result(int sheet, int row, int col) const {
  if (sheet < 0 || sheet >= sheet_count()) return std::nullopt;
  const CellStore& cells = impl_->sheets[sheet].cells;
  if (cells.kind(row, col) != CellStore::Kind::kFormula) return std::nullopt;
  std::uint32_t id = cells.formula_cell(row, col);
  if (!impl_->formula_cells[id].has_result) return std::nullopt;
  return impl_->results[id];
}

std::size_t Workbook::formula_count() const { return impl_->formula_cells.size(); }
std::size_t Workbook::result_count() const { return impl_->result_count; }

std::optional<Scalar> Workbook::evaluate(int sheet, int row, int col, std::string_view text,
                                         const FunctionRegistry& functions) const {
  impl_->functions_ = &functions;
  impl_->parse_all();
  Formula formula = parse_formula(text, *impl_, sheet, row, col);
  try {
    return Evaluator(*impl_).evaluate(formula, {sheet, row, col});
  } catch (const std::exception&) {
    return std::nullopt;  // Unsupported, or a failure nobody foresaw: no result either way
  }
}

}  // namespace ov::formula
