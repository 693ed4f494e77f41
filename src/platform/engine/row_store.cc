#include "platform/engine/row_store.h"

#include <zlib.h>

#include <limits>
#include <stdexcept>

namespace ov::engine {

void RowStore::put(int row, std::string_view xml, Span span) {
  if (xml.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("Row too large to store");
  Stored stored;
  stored.size = static_cast<std::uint32_t>(xml.size());
  stored.span = span;
  uLongf bound = compressBound(static_cast<uLong>(xml.size()));
  stored.deflated.resize(bound);
  // The fastest level: rows are stored and read back once or twice each,
  // and their repetitive markup shrinks well even so.
  int status = compress2(reinterpret_cast<Bytef*>(stored.deflated.data()), &bound,
                         reinterpret_cast<const Bytef*>(xml.data()), static_cast<uLong>(xml.size()), 1);
  if (status != Z_OK) throw std::runtime_error("Could not compress a worksheet row");
  stored.deflated.resize(bound);
  stored.deflated.shrink_to_fit();
  rows_.insert_or_assign(row, std::move(stored));
}

std::string RowStore::inflate(const Stored& stored) {
  std::string xml(stored.size, '\0');
  uLongf size = stored.size;
  int status = uncompress(reinterpret_cast<Bytef*>(xml.data()), &size,
                          reinterpret_cast<const Bytef*>(stored.deflated.data()),
                          static_cast<uLong>(stored.deflated.size()));
  if (status != Z_OK || size != stored.size) throw std::runtime_error("Could not read back a worksheet row");
  return xml;
}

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
