// One worksheet part (xl/worksheets/sheetN.xml) as the engine edits it: the
// DOM with an index of its rows, the operations of the spreadsheet
// application that touch cells (write values, paste a copied block with
// formats, formulas, merged cells, conditional formats and data
// validations), and whether the sheet's tab is selected.
//
// Rows are indexed once at load (missing "r" attributes filled in, rows put
// in ascending order); every edit keeps rows ascending and cells in column
// order, so the part stays valid OOXML. serialize() brings the dimension
// and the row spans up to date.
//
// A sheet edited over many rows keeps only its most recently touched rows
// in the DOM: the others wait in a RowStore as deflated XML and come back
// when an edit reaches them. serialize_to() streams such a sheet without
// ever holding its text whole.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/engine/row_store.h"
#include "platform/engine/xml_part.h"

namespace ov::engine {

// A block of cells, rows and columns from 1, bounds inclusive.
struct Rect {
  int top = 1;
  int left = 1;
  int bottom = 1;
  int right = 1;

  int height() const { return bottom - top + 1; }
  int width() const { return right - left + 1; }
  bool contains(const Rect& other) const {
    return other.top >= top && other.bottom <= bottom && other.left >= left && other.right <= right;
  }
  bool intersects(const Rect& other) const {
    return other.top <= bottom && other.bottom >= top && other.left <= right && other.right >= left;
  }
  bool operator==(const Rect&) const = default;
};

// "B3" / "B3:D9" (relative, no sheet), the form used in sqref and ref.
std::string rect_text(const Rect& rect);
// "$B$3" / "$B$3:$D$9".
std::string rect_absolute_text(const Rect& rect);
// Parses "B3", "$B$3:$D$9" (no sheet name). Throws kInvalidAddress.
Rect parse_rect(std::string_view text);
// Parses a space-separated list of areas ("A1:B2 D4"); bad areas are skipped.
std::vector<Rect> parse_sqref(std::string_view text);
// What is left of `area` outside `hole`: up to four blocks.
std::vector<Rect> rect_minus(const Rect& area, const Rect& hole);

class SheetPart;

// What a paste needs of its source, taken from the source sheet just before
// pasting (so the source may overlap the destination).
struct CopiedBlock {
  struct Cell {
    int column_offset = 0;
    pugi::xml_node node;  // a copy, inside `cells`
    std::string formula;  // ordinary formula text, when the cell has one
    bool has_formula = false;
    bool is_array = false;
    Rect array_ref;
  };
  // A conditional format or data validation that covers part of the source.
  struct RangedRule {
    pugi::xml_node original;      // the element in the source sheet
    pugi::xml_node copy;          // a copy inside `cells`
    std::vector<Rect> areas;      // its areas clipped to the source
    bool x14 = false;             // an extension element (sqref in a child)
  };

  const SheetPart* sheet = nullptr;
  Rect source;
  pugi::xml_document cells;
  std::vector<std::vector<Cell>> rows;  // by row offset within the source
  std::vector<Rect> merges;             // merged areas inside the source
  std::vector<RangedRule> rules;
  std::vector<RangedRule> links;        // hyperlinks over part of the source
};


class SheetPart {
 public:
  SheetPart(std::string part_name, const std::string& bytes);
  ~SheetPart();

  const std::string& part_name() const { return xml_.part_name(); }
  bool modified() const { return xml_.modified(); }
  // The part's bytes, with dimension and row spans brought up to date when
  // the cells were edited.
  std::string serialize();
  // The same bytes, handed to `write` piece by piece.
  void serialize_to(const std::function<void(std::string_view)>& write);
  // True once rows were moved out of the DOM: the part is large.
  bool holds_stored_rows() const { return !stored_.empty(); }
  // How many rows an edit keeps in the DOM before storing the oldest ones
  // (at least 2).
  void set_live_row_limit(std::size_t limit) { live_row_limit_ = std::max<std::size_t>(limit, 2); }

  // --- Cells --------------------------------------------------------------
  // Writes `block` with its first value at (top, left).
  void write_block(int top, int left, const CellBlock& block);
  // Writes one value into every cell of `area`.
  void write_value(const Rect& area, const CellValue& value);
  // Takes what a paste of `source` needs (shared formulas are expanded first).
  std::unique_ptr<CopiedBlock> copy_block(const Rect& source);
  // Pastes `block` with its top-left cell at (top, left); a destination
  // taller than the block (a multiple of its height) repeats it down.
  void paste_block(const CopiedBlock& block, const Rect& destination);
  // Moves the cells of `source` (one block of rows) so that its top row
  // becomes `to_row`, as a cut and paste does: formulas keep their text,
  // hyperlinks go with their cells, the cells left behind are emptied.
  void move_cells(const Rect& source, int to_row);

  // --- View ---------------------------------------------------------------
  // Whether the sheet's tab is selected (only the active sheet's should be,
  // or the sheets open grouped).
  bool tab_selected() const;
  void set_tab_selected(bool selected);

  // Every formula cell loses its stored result: the workbook is saved to be
  // recalculated when opened, and until then a reader that does not
  // calculate must see no value rather than the template's stale one.
  void drop_all_formula_results();

  // Relationship ids of the sheet's tableParts, in order.
  std::vector<std::string> table_relationship_ids() const;

  // --- Reading back (tests and diagnostics) -------------------------------
  // Raw XML of the cell at (row, column), empty when absent.
  std::string cell_xml(int row, int column) const;

 private:
  pugi::xml_node sheet_data() const;
  pugi::xml_node row_node(int row) const;
  pugi::xml_node ensure_row(int row);
  pugi::xml_node place_row(int row, pugi::xml_node copy_of);
  void touch(int row) { touched_[row] = ++touch_clock_; }
  void store_row(int row);
  void store_spare_rows(int in_hand);
  pugi::xml_node restore_row(int row);
  void restore_rows(int top, int bottom);
  void index_rows();
  void expand_shared_formulas();
  bool drop_formula_results(pugi::xml_node row);
  pugi::xml_node sheet_view(bool create);
  void paste_merges(const CopiedBlock& block, const Rect& destination);
  void paste_hyperlinks(const CopiedBlock& block, const Rect& destination);
  pugi::xml_node hyperlinks_node() const;
  void paste_ranged_rules(const CopiedBlock& block, const Rect& destination);
  void update_dimension();

  XmlPart xml_;
  std::map<int, pugi::xml_node> rows_;  // rows in the DOM
  RowStore stored_;                     // rows out of it
  std::unordered_map<int, std::uint64_t> touched_;
  std::uint64_t touch_clock_ = 0;
  std::size_t live_row_limit_ = 512;
  bool indexed_ = false;
  bool shared_expanded_ = false;
  bool cells_edited_ = false;
};

}  // namespace ov::engine
