// A block of cells of one sheet, as the engine addresses them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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

}  // namespace ov::engine
