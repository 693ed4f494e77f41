#include "platform/engine/rect.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/engine/engine.h"
#include "platform/xlsx/cell_ref.h"

namespace ov::engine {

std::string rect_text(const Rect& rect) {
  std::string first = xlsx::column_letters(rect.left) + std::to_string(rect.top);
  if (rect.top == rect.bottom && rect.left == rect.right) return first;
  return first + ":" + xlsx::column_letters(rect.right) + std::to_string(rect.bottom);
}

std::string rect_absolute_text(const Rect& rect) {
  auto absolute = [](int row, int column) {
    return fmt::format("${}${}", xlsx::column_letters(column), row);
  };
  std::string first = absolute(rect.top, rect.left);
  if (rect.top == rect.bottom && rect.left == rect.right) return first;
  return first + ":" + absolute(rect.bottom, rect.right);
}

Rect parse_rect(std::string_view text) {
  auto range = xlsx::parse_range_ref(text);
  if (!range || !range->sheet.empty()) {
    throw EngineError(kInvalidAddress, fmt::format("'{}' is not a cell or range address", text));
  }
  return Rect{range->first.row, range->first.col, range->last.row, range->last.col};
}

std::vector<Rect> parse_sqref(std::string_view text) {
  std::vector<Rect> areas;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view piece = text.substr(start, end - start);
    if (!piece.empty()) {
      auto range = xlsx::parse_range_ref(piece);
      if (range && range->sheet.empty()) {
        areas.push_back(Rect{range->first.row, range->first.col, range->last.row, range->last.col});
      }
    }
    start = end + 1;
  }
  return areas;
}

std::vector<Rect> rect_minus(const Rect& area, const Rect& hole) {
  if (!area.intersects(hole)) return {area};
  std::vector<Rect> pieces;
  if (area.top < hole.top) pieces.push_back(Rect{area.top, area.left, hole.top - 1, area.right});
  if (area.bottom > hole.bottom) pieces.push_back(Rect{hole.bottom + 1, area.left, area.bottom, area.right});
  const int top = std::max(area.top, hole.top), bottom = std::min(area.bottom, hole.bottom);
  if (area.left < hole.left) pieces.push_back(Rect{top, area.left, bottom, hole.left - 1});
  if (area.right > hole.right) pieces.push_back(Rect{top, hole.right + 1, bottom, area.right});
  return pieces;
}

}  // namespace ov::engine
