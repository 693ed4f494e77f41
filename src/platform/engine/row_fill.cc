#include "platform/engine/row_fill.h"

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <type_traits>

#include "platform/engine/cell_text.h"
#include "platform/formula/package_model.h"
#include "platform/xlsx/xml_part.h"
#include "platform/xlsx/cell_ref.h"
#include "platform/xlsx/formula_shift.h"

namespace ov::engine {
namespace {

void append_attribute(std::string& out, pugi::xml_attribute attribute) {
  out += ' ';
  out += attribute.name();
  out += "=\"";
  append_xml_attribute_value(out, attribute.value());
  out += '"';
}

// The children of `cell` as the sheet prints them, except the ones a
// generated cell replaces. A cell that takes a value loses its formula and
// value, and keeps its other children after the new value (in `after`). A
// formula cell keeps its formula element apart (`formula`), loses its stale
// result, and keeps the children before and after the formula.
void print_children(pugi::xml_node cell, bool takes_value, std::string& before, std::string& after,
                    pugi::xml_node& formula) {
  bool value_dropped = false;
  for (pugi::xml_node child = cell.first_child(); child; child = child.next_sibling()) {
    std::string_view local = xlsx::local_name(child);
    if (takes_value) {
      if (local != "f" && local != "is" && local != "v") after += xlsx::print_node(child);
      continue;
    }
    if (child.type() == pugi::node_element && local == "f" && !formula) {
      formula = child;
      continue;
    } else if (formula && local == "v" && !value_dropped) {
      value_dropped = true;  // a formula's result is stale on every generated row
      continue;
    }
    (formula ? after : before) += xlsx::print_node(child);
  }
}

}  // namespace

RowFill::RowFill(const xlsx::CellRange& area, const std::vector<TemplateCell>& cells, std::string prefix, RowValues values)
    : area_(area), prefix_(std::move(prefix)), values_(std::move(values)) {
  const std::vector<int>& columns = values_.columns;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i] < area.left || columns[i] > xlsx::kMaxColumn || (i > 0 && columns[i] <= columns[i - 1])) {
      throw EngineError(EngineErrorKind::InvalidAddress, fmt::format("Value column {} is not an ascending column from {}",
                                                     columns[i], xlsx::column_letters(area.left)));
    }
  }
  std::size_t next_template = 0, next_value = 0;
  while (next_template < cells.size() || next_value < columns.size()) {
    const TemplateCell* source = next_template < cells.size() ? &cells[next_template] : nullptr;
    int column = source ? source->column : INT_MAX;
    if (next_value < columns.size() && columns[next_value] <= column) {
      if (columns[next_value] < column) source = nullptr;
      column = columns[next_value];
    }
    Cell& cell = cells_.emplace_back();
    cell.column = column;
    cell.name = xlsx::column_letters(column);
    if (next_value < columns.size() && columns[next_value] == column) cell.value = static_cast<int>(next_value++);
    if (source) ++next_template;

    const std::string element = source ? source->node.name() : prefix_ + "c";
    cell.open = "<" + element;
    cell.close = "</" + element + ">";
    pugi::xml_node formula;
    if (source) {
      print_children(source->node, cell.value >= 0, cell.before_formula, cell.after_formula, formula);
    }
    cell.has_formula = static_cast<bool>(formula);
    if (source && !cell.has_formula && cell.value < 0) {
      cell.constant_type = source->node.attribute("t").value();
      if (pugi::xml_node v = xlsx::child_named(source->node, "v")) {
        cell.has_constant = true;
        cell.constant_text = v.text().get();
      } else if (pugi::xml_node is = xlsx::child_named(source->node, "is")) {
        cell.has_constant = true;
        cell.constant_text = formula::string_item_text(is);
      }
    }
    std::string* attributes = &cell.open;
    bool has_ref = false;
    for (pugi::xml_attribute attribute = source ? source->node.first_attribute() : pugi::xml_attribute(); attribute;
         attribute = attribute.next_attribute()) {
      std::string_view name = attribute.name();
      if (name == "r") {
        cell.open += " r=\"";
        attributes = &cell.attributes;
        has_ref = true;
        continue;
      }
      // A written value sets its own type; a formula's type goes with its
      // dropped result.
      if (name == "t" && (cell.value >= 0 || cell.has_formula)) continue;
      if ((name == "cm" || name == "vm") && cell.value >= 0) continue;
      append_attribute(*attributes, attribute);
    }
    if (!has_ref) {
      cell.attributes = std::move(cell.open).substr(element.size() + 1);
      cell.open = "<" + element + " r=\"";
    }
    cell.attributes.insert(0, "\"");

    if (cell.has_formula) {
      cell.formula = formula.text().get();
      cell.is_array = source->is_array && formula.attribute("ref");
      cell.array_ref = source->array_ref;
      cell.formula_close = std::string("</") + formula.name() + ">";
      std::string* formula_attributes = &cell.formula_open;
      cell.formula_open = std::string("<") + formula.name();
      for (pugi::xml_attribute attribute : formula.attributes()) {
        if (cell.is_array && std::string_view(attribute.name()) == "ref") {
          cell.formula_open += " ref=\"";
          formula_attributes = &cell.formula_rest;
          cell.formula_rest = "\"";
          continue;
        }
        append_attribute(*formula_attributes, attribute);
      }
    }
  }
  row_values_.resize(columns.size());
}

void RowFill::load_row(int row) {
  loaded_row_ = row;
  row_text_ = std::to_string(row);
  std::fill(row_values_.begin(), row_values_.end(), CellValue{});
  if (!row_values_.empty()) values_.row_values(static_cast<std::size_t>(row - area_.top), row_values_);
}

bool RowFill::takes_value(int column) const {
  return std::binary_search(values_.columns.begin(), values_.columns.end(), column);
}

const CellValue* RowFill::loaded_value(int column) const {
  const auto& columns = values_.columns;
  auto found = std::lower_bound(columns.begin(), columns.end(), column);
  if (found == columns.end() || *found != column) return nullptr;
  return &row_values_[static_cast<std::size_t>(found - columns.begin())];
}

void RowFill::append_cell(std::size_t index, std::string& out, const SheetResults& results) const {
  const Cell& cell = cells_[index];
  out += cell.open;
  out += cell.name;
  out += row_text_;
  out += cell.attributes;
  std::optional<StoredValue> result;
  if (cell.has_formula) {
    if (auto computed = results.at(loaded_row_, cell.column)) {
      result = stored_formula_result(*computed);
      if (*result->type) {
        out += " t=\"";
        out += result->type;
        out += '"';
      }
    }
  }
  if (cell.value >= 0) {
    append_value(cell, row_values_[static_cast<std::size_t>(cell.value)], out);
    return;
  }
  if (!cell.has_formula && cell.before_formula.empty()) {
    out += "/>";
    return;
  }
  out += '>';
  out += cell.before_formula;
  if (cell.has_formula) {
    const int shift = loaded_row_ - area_.top;
    out += cell.formula_open;
    if (cell.is_array) {
      out += xlsx::format_range(xlsx::CellRange{cell.array_ref.top + shift, cell.array_ref.left, cell.array_ref.bottom + shift,
                            cell.array_ref.right});
      out += cell.formula_rest;
    }
    if (cell.formula.empty()) {
      out += "/>";
    } else {
      out += '>';
      append_xml_text(out, xlsx::shift_formula(cell.formula, shift, 0));
      out += cell.formula_close;
    }
    if (result) {
      out += '<';
      out += prefix_;
      out += "v>";
      append_xml_text(out, result->text);
      out += "</";
      out += prefix_;
      out += "v>";
    }
  }
  out += cell.after_formula;
  out += cell.close;
}

void RowFill::append_value(const Cell& cell, const CellValue& value, std::string& out) const {
  const std::optional<StoredValue> stored = stored_value(value);
  if (!stored) {
    if (cell.after_formula.empty()) {
      out += "/>";
      return;
    }
    out += '>';
  } else {
    if (*stored->type) {
      out += " t=\"";
      out += stored->type;
      out += '"';
    }
    if (stored->is_inline_string()) {
      out += "><";
      out += prefix_;
      out += "is><";
      out += prefix_;
      out += stored->keeps_space() ? "t xml:space=\"preserve\">" : "t>";
      append_xml_text(out, stored->text);
      out += "</";
      out += prefix_;
      out += "t></";
      out += prefix_;
      out += "is>";
    } else {
      out += "><";
      out += prefix_;
      out += "v>";
      out += stored->text;
      out += "</";
      out += prefix_;
      out += "v>";
    }
  }
  out += cell.after_formula;
  out += cell.close;
}

namespace {

formula::Scalar model_value(const CellValue& value) {
  return std::visit(
      [](const auto& v) -> formula::Scalar {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return formula::Blank{};
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          return static_cast<double>(v);
        } else if constexpr (std::is_same_v<T, double>) {
          if (!std::isfinite(v)) return formula::Error::kNum;  // stored as #NUM!
          return v;
        } else {
          return v;
        }
      },
      value);
}

}  // namespace

void RowFill::load_into(formula::Workbook& book, int sheet, const std::vector<std::string>& shared_strings,
                        const std::function<bool(int row, int column)>& written_over) {
  // Each formula column is one formula shared by all its rows, written for
  // the template row.
  std::vector<std::optional<std::uint32_t>> shared(cells_.size());
  std::vector<std::optional<formula::Scalar>> constants(cells_.size());
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    const Cell& cell = cells_[i];
    if (cell.has_formula && !cell.is_array) shared[i] = book.add_shared_formula(sheet, area_.top, cell.column, cell.formula);
    if (cell.has_constant) constants[i] = formula::stored_value_of(cell.constant_type, cell.constant_text, shared_strings);
  }
  for (int row = area_.top; row <= area_.bottom; ++row) {
    load_row(row);
    for (std::size_t i = 0; i < cells_.size(); ++i) {
      const Cell& cell = cells_[i];
      if (written_over(row, cell.column)) continue;
      if (cell.value >= 0) {
        book.set_value(sheet, row, cell.column, model_value(row_values_[static_cast<std::size_t>(cell.value)]));
      } else if (shared[i]) {
        book.set_shared_formula(sheet, row, cell.column, *shared[i]);
      } else if (cell.has_formula) {
        // An array formula of one cell becomes one array per row; one of
        // several cells is not computed.
        if (cell.array_ref.height() == 1 && cell.array_ref.width() == 1)
          book.set_array_formula(sheet, row, cell.column, xlsx::shift_formula(cell.formula, row - area_.top, 0));
        else
          book.set_unsupported(sheet, row, cell.column);
      } else if (constants[i]) {
        book.set_value(sheet, row, cell.column, *constants[i]);
      }
    }
  }
}

}  // namespace ov::engine
