#include "platform/xlsx/cell_json.h"

namespace ov::xlsx {

Json cell_to_json(const Cell& cell) {
  switch (cell.type) {
    case CellType::Empty:
      return nullptr;
    case CellType::Text:
    case CellType::DateTime:
    case CellType::Duration:
    case CellType::Error:
      return cell.text;
    case CellType::Whole:
      return cell.whole;
    case CellType::Fraction:
      return cell.number;
    case CellType::Boolean:
      return cell.boolean;
  }
  return nullptr;
}

}  // namespace ov::xlsx
