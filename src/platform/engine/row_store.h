// Rows of a large worksheet kept out of the DOM: each row's XML, deflated,
// with the columns of its first and last cells. A sheet filled with tens of
// thousands of rows holds them here between edits, at a tenth of the memory
// a DOM would take.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ov::engine {

class RowStore {
 public:
  struct Span {
    int first_column = 0;  // 0 when the row holds no cell
    int last_column = 0;
  };

  bool empty() const { return rows_.empty(); }
  std::size_t size() const { return rows_.size(); }
  bool contains(int row) const { return rows_.count(row) != 0; }

  // Keeps `xml` (the row element as printed) for `row`, replacing any.
  void put(int row, std::string_view xml, Span span);
  // The row's XML. Throws std::out_of_range when absent.
  std::string peek(int row) const;
  void erase(int row) { rows_.erase(row); }

  // The stored row numbers from `top` to `bottom`.
  std::vector<int> rows_between(int top, int bottom) const;
  // Rows in ascending order, with their XML.
  void for_each(const std::function<void(int row, std::string_view xml)>& visit) const;
  // Rows in ascending order, with their spans (nothing inflated).
  void for_each_span(const std::function<void(int row, Span span)>& visit) const;

  // Bytes held, for tests and diagnostics.
  std::size_t stored_bytes() const;

 private:
  struct Stored {
    std::string deflated;
    std::uint32_t size = 0;
    Span span;
  };
  static std::string inflate(const Stored& stored);
  std::map<int, Stored> rows_;
};

}  // namespace ov::engine
