// A list of JSON values held compactly and read in place: each element is
// one block of 8-byte nodes (containers as a node followed by their members,
// small whole numbers inside their node) and the bytes of its texts and wider
// numbers; member names are kept once for the whole list. A data file of
// inclusion records takes about a third of its size on disk and an eighth of
// its parsed Json form, and a record is compared or searched without being
// rebuilt; `at` builds the Json of an element where an interface needs one.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/json/value.h"

namespace ov {

namespace compact_detail {

// Whole numbers come in two widths: those that fit 32 bits are kept in their
// node (SmallInteger, SmallUnsigned), the others in the element's bytes.
enum class Kind : std::uint8_t {
  Null, False, True, Integer, Unsigned, Float, String, Array, Object, SmallInteger, SmallUnsigned
};

// 8 bytes: most of a record's values are short, so the node is kept to the
// least that locates them. `name` is the member name's number for members
// of an object.
struct Node {
  std::uint32_t kind : 4;
  std::uint32_t name : 28;
  // Small numbers: their bits; texts: offset of their length (a varint) and
  // bytes; wide numbers: offset of their 8 bytes; containers: nodes spanned,
  // itself included.
  std::uint32_t payload;
};
static_assert(sizeof(Node) == 8);

// The nodes a value takes: itself and everything it holds.
inline std::uint64_t span_of(const Node& node) {
  const auto kind = static_cast<Kind>(node.kind);
  return kind == Kind::Array || kind == Kind::Object ? node.payload : 1;
}

inline constexpr std::uint32_t kNoName = (1u << 28) - 1;

// Member names, each kept once; views of them stay valid while the table lives.
class NameTable {
 public:
  std::uint32_t intern(std::string_view name);
  std::optional<std::uint32_t> find(std::string_view name) const;
  std::string_view name(std::uint32_t id) const { return names_[id]; }

 private:
  std::deque<std::string> names_;
  std::unordered_map<std::string_view, std::uint32_t> ids_;
};

}  // namespace compact_detail

// A value inside a CompactJsonList; valid while the list lives and is not
// moved from.
class CompactValue {
 public:
  using Kind = compact_detail::Kind;

  Kind kind() const { return static_cast<Kind>(node_->kind); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_string() const { return kind() == Kind::String; }
  bool is_object() const { return kind() == Kind::Object; }
  bool is_array() const { return kind() == Kind::Array; }
  // Members of an object or elements of a list (counted); 0 for anything
  // else.
  std::size_t size() const;
  // The bytes of a text.
  std::string_view text() const;

  // The member `name` of an object, if there is one.
  std::optional<CompactValue> find(std::string_view name) const;

  // Members of an object (with their names) or elements of a list, in order.
  class Iterator {
   public:
    std::string_view key() const { return names_->name(node_->name); }
    CompactValue operator*() const { return CompactValue(node_, text_, names_); }
    Iterator& operator++() {
      node_ += compact_detail::span_of(*node_);
      return *this;
    }
    bool operator==(const Iterator& o) const { return node_ == o.node_; }
    bool operator!=(const Iterator& o) const { return node_ != o.node_; }

   private:
    friend class CompactValue;
    Iterator(const compact_detail::Node* node, const char* text, const compact_detail::NameTable* names)
        : node_(node), text_(text), names_(names) {}
    const compact_detail::Node* node_;
    const char* text_;
    const compact_detail::NameTable* names_;
  };
  Iterator begin() const;
  Iterator end() const;

  // A Json copy, members in their order.
  Json to_json() const;
  // values_equal(to_json(), other), without building the copies.
  bool equals(const Json& other) const;
  bool equals(CompactValue other) const;
  // is_undefined_like(to_json()).
  bool is_undefined_like() const;

 private:
  friend class CompactJsonList;
  friend class CompactListBuilder;
  CompactValue(const compact_detail::Node* node, const char* text, const compact_detail::NameTable* names)
      : node_(node), text_(text), names_(names) {}
  // A scalar other than a text as Json.
  Json scalar_json() const;
  const compact_detail::Node* node_;
  const char* text_;
  const compact_detail::NameTable* names_;
};

class CompactJsonList {
 public:
  CompactJsonList();
  // From values already in memory (small lists, tests): each is compacted.
  CompactJsonList(const std::vector<Json>& values);  // NOLINT: implicit on purpose
  static CompactJsonList from_array(const Json& array);
  CompactJsonList(CompactJsonList&&) noexcept;
  CompactJsonList& operator=(CompactJsonList&&) noexcept;
  ~CompactJsonList();

  void push_back(const Json& value);
  // Puts the elements in the order given: `positions` names each element
  // once (std::out_of_range past the end). Views taken before stay valid.
  void reorder(const std::vector<std::size_t>& positions);
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  // Element `index` read in place (std::out_of_range past the end).
  CompactValue view(std::size_t index) const;
  // A Json copy of element `index` (std::out_of_range past the end).
  Json at(std::size_t index) const { return view(index).to_json(); }
  // The whole list as a Json list.
  Json to_json() const;

 private:
  friend class CompactListBuilder;
  struct Item {
    const char* block = nullptr;  // the nodes, then the text bytes
    std::uint32_t nodes = 0;
  };
  void add_item(const std::vector<compact_detail::Node>& nodes, std::string_view text);

  std::vector<Item> items_;
  // The items' blocks, laid one after the other in large slabs.
  std::vector<std::unique_ptr<char[]>> slabs_;
  std::size_t slab_left_ = 0;
  char* slab_next_ = nullptr;
  std::unique_ptr<compact_detail::NameTable> names_;
};

// A data file read for comparison: a top-level list is kept compact as it
// is parsed; any other top-level value is kept parsed in `other`.
struct JsonListFile {
  bool is_list = false;
  CompactJsonList list;
  Json other;
};

// The one reader of the data files. Refuses a file that starts with a
// byte-order mark (ByteOrderMarkError) or nests deeper than kMaxJsonDepth
// (Json::parse_error); throws IoError when the file cannot be opened or read,
// Json::parse_error when it is not JSON.
JsonListFile read_json_list_file(const std::filesystem::path& path);

}  // namespace ov
