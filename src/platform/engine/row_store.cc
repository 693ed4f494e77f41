#include "platform/engine/row_store.h"

#include <limits>
#include <stdexcept>

#include "platform/json/deflated_text.h"

namespace ov::engine {

void RowStore::put(int row, std::string_view xml, Span span) {
  if (xml.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("Row too large to store");
  rows_.insert_or_assign(row, Stored{deflate_text(xml), static_cast<std::uint32_t>(xml.size()), span});
}

std::string RowStore::inflate(const Stored& stored) { return inflate_text(stored.deflated, stored.size); }

std::string RowStore::peek(int row) const { return inflate(rows_.at(row)); }

std::vector<int> RowStore::rows_between(int top, int bottom) const {
  std::vector<int> rows;
  for (auto it = rows_.lower_bound(top); it != rows_.end() && it->first <= bottom; ++it) rows.push_back(it->first);
  return rows;
}

void RowStore::for_each(const std::function<void(int, std::string_view)>& visit) const {
  for (const auto& [row, stored] : rows_) visit(row, inflate(stored));
}

void RowStore::for_each_span(const std::function<void(int, Span)>& visit) const {
  for (const auto& [row, stored] : rows_) visit(row, stored.span);
}

std::size_t RowStore::stored_bytes() const {
  std::size_t total = 0;
  for (const auto& [row, stored] : rows_) total += stored.deflated.size();
  return total;
}

}  // namespace ov::engine
