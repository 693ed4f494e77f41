#include "platform/engine/comment_parts.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <tuple>
#include <string_view>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/text/ascii.h"

namespace ov::engine {

// ----- Comments and threaded comments ------------------------------------------

CellNotesPart::CellNotesPart(const std::string& file, std::string part_name, std::string bytes, std::string element) try
    : xml_(std::move(part_name), std::move(bytes), file, xlsx::XmlText::AsWritten), element_(std::move(element)) {
} catch (const xlsx::XlsxError& e) {
  throw EngineError(EngineErrorKind::InvalidWorkbook, e.what());
}

std::vector<pugi::xml_node> CellNotesPart::notes() const {
  std::vector<pugi::xml_node> found;
  std::vector<pugi::xml_node> pending{xml_.root()};
  while (!pending.empty()) {
    pugi::xml_node node = pending.back();
    pending.pop_back();
    for (pugi::xml_node child : node.children()) {
      if (child.type() != pugi::node_element) continue;
      if (xlsx::local_name(child) == element_) {
        found.push_back(child);
      } else if (xlsx::local_name(child) == "commentList") {
        pending.push_back(child);
      }
    }
  }
  return found;
}

bool CellNotesPart::reaches(int row) const {
  for (pugi::xml_node note : notes()) {
    auto cell = xlsx::parse_cell_range(note.attribute("ref").value());
    if (cell && cell->top >= row) return true;
  }
  return false;
}

std::string CellNotesPart::object_in(const xlsx::CellRange& area) const {
  for (pugi::xml_node note : notes()) {
    auto cell = xlsx::parse_cell_range(note.attribute("ref").value());
    if (cell && cell->intersects(area)) return fmt::format("the note on {}", xlsx::format_range(*cell));
  }
  return {};
}

std::string CellNotesPart::insertion_blocker(const xlsx::InsertedRows& rows) const {
  for (pugi::xml_node note : notes()) {
    auto cell = xlsx::parse_cell_range(note.attribute("ref").value());
    if (cell && cell->top >= rows.row && static_cast<long>(cell->bottom) + rows.count > xlsx::kMaxRow) {
      return fmt::format("the note on {} would leave the sheet", xlsx::format_range(*cell));
    }
  }
  return {};
}

void CellNotesPart::follow_inserted_rows(const xlsx::InsertedRows& rows) {
  for (pugi::xml_node note : notes()) {
    auto cell = xlsx::parse_cell_range(note.attribute("ref").value());
    if (!cell || cell->top < rows.row) continue;
    cell->top += rows.count;
    cell->bottom += rows.count;
    note.attribute("ref").set_value(xlsx::format_range(*cell).c_str());
    xml_.mark_modified();
  }
}

// ----- Legacy drawing ------------------------------------------------------------

namespace {

constexpr std::string_view kClientData = "<x:ClientData";
constexpr std::string_view kClientDataEnd = "</x:ClientData>";
constexpr std::string_view kRow = "<x:Row>";
constexpr std::string_view kAnchor = "<x:Anchor>";

// The text between `open` and the next "<" inside [begin, end).
std::pair<std::size_t, std::size_t> element_text(const std::string& bytes, std::string_view open, std::size_t begin,
                                                 std::size_t end) {
  const std::size_t at = bytes.find(open, begin);
  if (at == std::string::npos || at >= end) return {std::string::npos, 0};
  const std::size_t text = at + open.size();
  const std::size_t close = bytes.find('<', text);
  if (close == std::string::npos || close > end) return {std::string::npos, 0};
  return {text, close - text};
}

// "1, 15, 0, 10, 3, 15, 4, 4" -> the eight numbers; fewer when unreadable.
std::vector<int> anchor_numbers(std::string_view text) {
  std::vector<int> numbers;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && (text[at] == ',' || is_blank_or_line_end(text[at]))) ++at;
    if (at >= text.size()) break;
    int value = 0;
    auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
    if (error != std::errc()) return {};
    numbers.push_back(value);
    at = static_cast<std::size_t>(end - text.data());
  }
  return numbers;
}

std::string anchor_text(const std::vector<int>& numbers) {
  std::string text;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(numbers[i]);
  }
  return text;
}

int parse_number(std::string_view text, int fallback) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\n' || text.front() == '\r')) text.remove_prefix(1);
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() ? value : fallback;
}

}  // namespace

VmlDrawingPart::VmlDrawingPart(std::string part_name, std::string bytes)
    : part_name_(std::move(part_name)), bytes_(std::move(bytes)) {}

std::vector<VmlDrawingPart::Shape> VmlDrawingPart::shapes() const {
  std::vector<Shape> found;
  for (std::size_t at = bytes_.find(kClientData); at != std::string::npos; at = bytes_.find(kClientData, at + 1)) {
    const std::size_t end = bytes_.find(kClientDataEnd, at);
    if (end == std::string::npos) break;
    Shape shape{at, end};
    if (auto [text, size] = element_text(bytes_, kRow, at, end); text != std::string::npos) {
      shape.cell_row = parse_number(std::string_view(bytes_).substr(text, size), -1) + 1;
    }
    if (auto [text, size] = element_text(bytes_, kAnchor, at, end); text != std::string::npos) {
      auto numbers = anchor_numbers(std::string_view(bytes_).substr(text, size));
      if (numbers.size() == 8) {
        shape.left = numbers[0] + 1;
        shape.top = numbers[2] + 1;
        shape.right = numbers[4] + 1;
        shape.bottom = numbers[6] + 1;
      }
    }
    found.push_back(shape);
  }
  return found;
}

bool VmlDrawingPart::reaches(int row) const {
  for (const Shape& shape : shapes()) {
    if (placing_row(shape) >= row) return true;
  }
  return false;
}

std::string VmlDrawingPart::object_in(const xlsx::CellRange& area) const {
  for (const Shape& shape : shapes()) {
    if (shape.cell_row != 0) continue;  // a note: its comment names its cell
    if (shape.top == 0) continue;
    if (xlsx::CellRange{shape.top, shape.left, shape.bottom, shape.right}.intersects(area)) {
      return fmt::format("the form control at {}", xlsx::format_range(xlsx::CellRange{shape.top, shape.left, shape.top, shape.left}));
    }
  }
  return {};
}

std::string VmlDrawingPart::insertion_blocker(const xlsx::InsertedRows& rows) const {
  for (const Shape& shape : shapes()) {
    if (placing_row(shape) >= rows.row && static_cast<long>(std::max(shape.bottom, shape.cell_row)) + rows.count > xlsx::kMaxRow) {
      return "a note or form control would leave the sheet";
    }
  }
  return {};
}

// Shapes are rewritten from the last, so that the positions of those before
// stay right.
void VmlDrawingPart::follow_inserted_rows(const xlsx::InsertedRows& rows) {
  auto found = shapes();
  for (auto shape = found.rbegin(); shape != found.rend(); ++shape) {
    if (placing_row(*shape) == 0 || placing_row(*shape) < rows.row) continue;
    // Both places are found before either changes, and the later one is
    // rewritten first.
    std::vector<std::tuple<std::size_t, std::size_t, std::string>> edits;
    if (auto [text, size] = element_text(bytes_, kAnchor, shape->begin, shape->end); text != std::string::npos) {
      auto numbers = anchor_numbers(std::string_view(bytes_).substr(text, size));
      if (numbers.size() == 8) {
        numbers[2] += rows.count;
        numbers[6] += rows.count;
        edits.emplace_back(text, size, anchor_text(numbers));
      }
    }
    if (auto [text, size] = element_text(bytes_, kRow, shape->begin, shape->end); text != std::string::npos) {
      edits.emplace_back(text, size, std::to_string(shape->cell_row - 1 + rows.count));
    }
    std::sort(edits.begin(), edits.end(), [](const auto& a, const auto& b) { return std::get<0>(a) > std::get<0>(b); });
    for (const auto& [at, size, text] : edits) bytes_.replace(at, size, text);
    modified_ = true;
  }
}

}  // namespace ov::engine
