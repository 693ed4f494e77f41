#include "platform/json/compact_json_list.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "platform/json/json_file.h"
#include "platform/json/json_parse.h"
#include "platform/json/quick_json_events.h"

namespace ov {

using compact_detail::Kind;
using compact_detail::kNoName;
using compact_detail::NameTable;
using compact_detail::Node;
using compact_detail::span_of;

// ---------------------------------------------------------------- names

std::uint32_t NameTable::intern(std::string_view name) {
  auto found = ids_.find(name);
  if (found != ids_.end()) return found->second;
  if (names_.size() >= kNoName) throw std::length_error("Too many distinct member names to keep");
  const auto id = static_cast<std::uint32_t>(names_.size());
  ids_.emplace(names_.emplace_back(name), id);
  return id;
}

std::optional<std::uint32_t> NameTable::find(std::string_view name) const {
  auto found = ids_.find(name);
  if (found == ids_.end()) return std::nullopt;
  return found->second;
}

// ---------------------------------------------------------------- values

CompactValue::Iterator CompactValue::begin() const { return Iterator(node_ + 1, text_, names_); }
CompactValue::Iterator CompactValue::end() const { return Iterator(node_ + span_of(*node_), text_, names_); }

std::size_t CompactValue::size() const {
  if (!is_object() && !is_array()) return 0;
  std::size_t count = 0;
  for (auto it = begin(); it != end(); ++it) ++count;
  return count;
}

namespace {

// Text lengths are written before their bytes, 7 bits a byte, low bits
// first; a byte with its high bit set is followed by another.
void append_length(std::string& out, std::size_t length) {
  while (length >= 0x80) {
    out += static_cast<char>((length & 0x7F) | 0x80);
    length >>= 7;
  }
  out += static_cast<char>(length);
}

std::string_view text_at(const char* bytes) {
  std::size_t length = 0;
  int shift = 0;
  for (;;) {
    const auto byte = static_cast<unsigned char>(*bytes++);
    length |= static_cast<std::size_t>(byte & 0x7F) << shift;
    if (!(byte & 0x80)) break;
    shift += 7;
  }
  return {bytes, length};
}

}  // namespace

std::string_view CompactValue::text() const { return text_at(text_ + node_->payload); }

std::optional<CompactValue> CompactValue::find(std::string_view name) const {
  if (!is_object()) return std::nullopt;
  auto id = names_->find(name);
  if (!id) return std::nullopt;
  for (auto it = begin(); it != end(); ++it)
    if (it.node_->name == *id) return *it;
  return std::nullopt;
}

namespace {

template <typename T>
T bits_as(std::uint64_t bits) {
  T value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

template <typename T>
std::uint64_t bits_of(T value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof value);
  return bits;
}

}  // namespace

// Scalars as Json, without building texts (those are compared apart).
Json CompactValue::scalar_json() const {
  auto wide = [&] {
    std::uint64_t bits;
    std::memcpy(&bits, text_ + node_->payload, sizeof bits);
    return bits;
  };
  switch (kind()) {
    case Kind::False: return false;
    case Kind::True: return true;
    case Kind::SmallInteger: return static_cast<std::int64_t>(static_cast<std::int32_t>(node_->payload));
    case Kind::SmallUnsigned: return static_cast<std::uint64_t>(node_->payload);
    case Kind::Integer: return bits_as<std::int64_t>(wide());
    case Kind::Unsigned: return wide();
    case Kind::Float: return bits_as<double>(wide());
    default: return nullptr;
  }
}

Json CompactValue::to_json() const {
  switch (kind()) {
    case Kind::String: return std::string(text());
    case Kind::Array: {
      Json list(Json::value_t::array);
      auto& elements = list.get_ref<Json::array_t&>();
      elements.reserve(size());
      for (auto element : *this) elements.push_back(element.to_json());
      return list;
    }
    case Kind::Object: {
      Json map(Json::value_t::object);
      // Names are unique within a compact object, so members are appended
      // without the search that insertion by name makes.
      auto& members = map.get_ref<Json::object_t&>();
      members.reserve(size());
      for (auto it = begin(); it != end(); ++it) members.Container::emplace_back(std::string(it.key()), (*it).to_json());
      return map;
    }
    default: return scalar_json();
  }
}

bool CompactValue::equals(const Json& other) const {
  switch (kind()) {
    case Kind::String: return other.is_string() && other.get_ref<const std::string&>() == text();
    case Kind::Null: return other.is_null();
    case Kind::Array: {
      if (!other.is_array()) return false;
      std::size_t i = 0;
      for (auto element : *this)
        if (i == other.size() || !element.equals(other[i++])) return false;
      return i == other.size();
    }
    case Kind::Object: {
      if (!other.is_object() || other.size() != size()) return false;
      for (auto it = begin(); it != end(); ++it) {
        auto match = other.find(std::string(it.key()));
        if (match == other.end() || !(*it).equals(*match)) return false;
      }
      return true;
    }
    default: return values_equal(scalar_json(), other);
  }
}

bool CompactValue::equals(CompactValue other) const {
  switch (kind()) {
    case Kind::String: return other.is_string() && other.text() == text();
    case Kind::Null: return other.is_null();
    case Kind::Array: {
      if (!other.is_array()) return false;
      auto mine = begin(), theirs = other.begin();
      for (; mine != end() && theirs != other.end(); ++mine, ++theirs)
        if (!(*mine).equals(*theirs)) return false;
      return mine == end() && theirs == other.end();
    }
    case Kind::Object: {
      if (!other.is_object() || other.size() != size()) return false;
      for (auto it = begin(); it != end(); ++it) {
        auto match = other.find(it.key());
        if (!match || !(*it).equals(*match)) return false;
      }
      return true;
    }
    default:
      switch (other.kind()) {
        case Kind::String:
        case Kind::Array:
        case Kind::Object: return false;
        default: return values_equal(scalar_json(), other.scalar_json());
      }
  }
}

bool CompactValue::is_undefined_like() const {
  if (is_null()) return true;
  return is_string() && (text().empty() || text() == "undefined");
}

// ---------------------------------------------------------------- building

// Builds one element at a time into reusable buffers, then keeps it in a
// block of its exact size. Fed by the SAX events of the parser, or by a Json
// value already in memory.
class CompactListBuilder {
 public:
  explicit CompactListBuilder(CompactJsonList& list) : list_(list) {}

  // The value events of one element (the top-level list itself is not
  // stored: the reader passes only what is inside it).
  void null() { add(Kind::Null, 0); }
  void boolean(bool v) { add(v ? Kind::True : Kind::False, 0); }
  void integer(std::int64_t v) {
    if (v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max())
      add(Kind::SmallInteger, static_cast<std::uint32_t>(static_cast<std::int32_t>(v)));
    else
      wide(Kind::Integer, bits_of(v));
  }
  void unsigned_integer(std::uint64_t v) {
    if (v <= std::numeric_limits<std::uint32_t>::max())
      add(Kind::SmallUnsigned, static_cast<std::uint32_t>(v));
    else
      wide(Kind::Unsigned, v);
  }
  void floating(double v) { wide(Kind::Float, bits_of(v)); }
  void text(std::string_view bytes) {
    const std::uint32_t offset = next_byte_offset();
    append_length(bytes_, bytes.size());
    bytes_.append(bytes);  // before the node, which may complete the element
    add(Kind::String, offset);
  }
  void name(std::string_view member) {
    // Records of one file list the same names in the same places: the name
    // last seen at this place (parent's name, position) is tried before the
    // table, which spares hashing most names.
    const OpenContainer& parent = open_.back();
    const std::size_t place = (nodes_[parent.at].name * 31u + parent.members) % kRecentNames;
    const std::uint32_t recent = recent_names_[place];
    if (recent != kNoName && list_.names_->name(recent) == member) {
      pending_name_ = recent;
      return;
    }
    pending_name_ = recent_names_[place] = list_.names_->intern(member);
  }
  void open(Kind kind) {
    const std::size_t at = nodes_.size();
    add(kind, 0);
    open_.push_back({at, 0});
  }
  void close() {
    const OpenContainer closing = open_.back();
    open_.pop_back();
    Node& node = nodes_[closing.at];
    if (nodes_.size() - closing.at > std::numeric_limits<std::uint32_t>::max())
      throw std::length_error("Element too large to keep");
    node.payload = static_cast<std::uint32_t>(nodes_.size() - closing.at);
    if (static_cast<Kind>(node.kind) == Kind::Object && has_repeated_names(closing)) merge_repeated_names(closing.at);
    if (open_.empty()) finish_element();
  }
  bool in_element() const { return !open_.empty(); }

  void value(const Json& v) {
    switch (v.type()) {
      case Json::value_t::object:
        open(Kind::Object);
        for (auto it = v.begin(); it != v.end(); ++it) {
          name(it.key());
          value(it.value());
        }
        close();
        return;
      case Json::value_t::array:
        open(Kind::Array);
        for (const auto& element : v) value(element);
        close();
        return;
      case Json::value_t::string: text(v.get_ref<const std::string&>()); return;
      case Json::value_t::boolean: boolean(v.get<bool>()); return;
      case Json::value_t::number_integer: integer(v.get<std::int64_t>()); return;
      case Json::value_t::number_unsigned: unsigned_integer(v.get<std::uint64_t>()); return;
      case Json::value_t::number_float: floating(v.get<double>()); return;
      default: null(); return;
    }
  }

  // A Json copy of the element being built, once it is complete and not yet
  // kept (for a top-level value that is not a list).
  Json take_pending_element() {
    Json value = CompactValue(nodes_.data(), bytes_.data(), list_.names_.get()).to_json();
    nodes_.clear();
    bytes_.clear();
    return value;
  }
  void keep_elements(bool keep) { keep_ = keep; }

 private:
  struct OpenContainer {
    std::size_t at;        // its node
    std::uint32_t members;  // members or elements so far
  };

  std::uint32_t next_byte_offset() const {
    if (bytes_.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("Element too large to keep");
    return static_cast<std::uint32_t>(bytes_.size());
  }

  void wide(Kind kind, std::uint64_t bits) {
    const std::uint32_t offset = next_byte_offset();
    bytes_.append(reinterpret_cast<const char*>(&bits), sizeof bits);
    add(kind, offset);
  }

  std::uint32_t name_for_next() {
    if (open_.empty() || static_cast<Kind>(nodes_[open_.back().at].kind) != Kind::Object) return kNoName;
    const std::uint32_t id = pending_name_;
    pending_name_ = kNoName;
    return id;
  }

  void add(Kind kind, std::uint32_t payload) {
    nodes_.push_back(Node{static_cast<std::uint32_t>(kind), name_for_next(), payload});
    if (!open_.empty()) {
      ++open_.back().members;
    } else if (kind != Kind::Array && kind != Kind::Object) {
      finish_element();
    }
  }

  void finish_element() {
    if (!keep_) return;
    list_.add_item(nodes_, bytes_);
    nodes_.clear();
    bytes_.clear();
  }

  bool has_repeated_names(const OpenContainer& object) {
    if (object.members < 2) return false;
    names_seen_.clear();
    const std::size_t end = object.at + nodes_[object.at].payload;
    for (std::size_t i = object.at + 1; i < end; i += span_of(nodes_[i])) names_seen_.push_back(nodes_[i].name);
    if (names_seen_.size() <= 16) {
      for (std::size_t i = 1; i < names_seen_.size(); ++i)
        if (std::find(names_seen_.begin(), names_seen_.begin() + i, names_seen_[i]) != names_seen_.begin() + i) return true;
      return false;
    }
    std::sort(names_seen_.begin(), names_seen_.end());
    return std::adjacent_find(names_seen_.begin(), names_seen_.end()) != names_seen_.end();
  }

  // A name given twice in one object: as Json::parse does, the member keeps
  // the place of its first occurrence and the value of its last. Rare, so
  // the object is rebuilt through Json.
  void merge_repeated_names(std::size_t at) {
    Json merged(Json::value_t::object);
    const std::size_t end = at + nodes_[at].payload;
    for (std::size_t i = at + 1; i < end; i += span_of(nodes_[i]))
      merged[std::string(list_.names_->name(nodes_[i].name))] =
          CompactValue(&nodes_[i], bytes_.data(), list_.names_.get()).to_json();
    const std::uint32_t own_name = nodes_[at].name;
    nodes_.resize(at);
    if (!open_.empty()) --open_.back().members;  // counted again below
    open(Kind::Object);
    nodes_[at].name = own_name;
    for (auto it = merged.begin(); it != merged.end(); ++it) {
      name(it.key());
      value(it.value());
    }
    const std::size_t reopened = open_.back().at;
    open_.pop_back();
    nodes_[reopened].payload = static_cast<std::uint32_t>(nodes_.size() - reopened);
  }

  CompactJsonList& list_;
  std::vector<Node> nodes_;
  std::string bytes_;  // the element's texts and wide numbers
  std::vector<OpenContainer> open_;
  std::uint32_t pending_name_ = kNoName;
  bool keep_ = true;
  std::vector<std::uint32_t> names_seen_;
  static constexpr std::size_t kRecentNames = 4096;
  std::vector<std::uint32_t> recent_names_ = std::vector<std::uint32_t>(kRecentNames, kNoName);
};

// ---------------------------------------------------------------- list

namespace {

// Large enough that slabs are few, small enough that the last one's unused
// tail does not matter.
constexpr std::size_t kSlabBytes = 1 << 20;

}  // namespace

CompactJsonList::CompactJsonList() : names_(std::make_unique<NameTable>()) {}
CompactJsonList::CompactJsonList(CompactJsonList&&) noexcept = default;
CompactJsonList& CompactJsonList::operator=(CompactJsonList&&) noexcept = default;
CompactJsonList::~CompactJsonList() = default;

CompactJsonList::CompactJsonList(const std::vector<Json>& values) : CompactJsonList() {
  items_.reserve(values.size());
  for (const auto& value : values) push_back(value);
}

CompactJsonList CompactJsonList::from_array(const Json& array) {
  CompactJsonList list;
  if (array.is_array()) {
    list.items_.reserve(array.size());
    for (const auto& element : array) list.push_back(element);
  }
  return list;
}

void CompactJsonList::push_back(const Json& value) {
  CompactListBuilder builder(*this);
  builder.value(value);
}

void CompactJsonList::reorder(const std::vector<std::size_t>& positions) {
  const char* const not_a_permutation = "A new order must name every element once";
  if (positions.size() != items_.size()) throw std::invalid_argument(not_a_permutation);
  std::vector<bool> named(items_.size());
  std::vector<Item> ordered;
  ordered.reserve(positions.size());
  for (std::size_t position : positions) {
    ordered.push_back(items_.at(position));
    if (named[position]) throw std::invalid_argument(not_a_permutation);
    named[position] = true;
  }
  items_ = std::move(ordered);
}

void CompactJsonList::add_item(const std::vector<Node>& nodes, std::string_view text) {
  if (nodes.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("Element too large to keep");
  const std::size_t node_bytes = nodes.size() * sizeof(Node);
  // Rounded up so that the next block's nodes stay aligned.
  const std::size_t size = (node_bytes + text.size() + alignof(Node) - 1) / alignof(Node) * alignof(Node);
  if (size > slab_left_) {
    const std::size_t slab_size = std::max(size, kSlabBytes);
    slabs_.emplace_back(new char[slab_size]);
    slab_next_ = slabs_.back().get();
    slab_left_ = slab_size;
  }
  char* block = slab_next_;
  std::memcpy(block, nodes.data(), node_bytes);
  if (!text.empty()) std::memcpy(block + node_bytes, text.data(), text.size());
  slab_next_ += size;
  slab_left_ -= size;
  items_.push_back(Item{block, static_cast<std::uint32_t>(nodes.size())});
}

CompactValue CompactJsonList::view(std::size_t index) const {
  const Item& item = items_.at(index);
  const auto* nodes = reinterpret_cast<const Node*>(item.block);
  return CompactValue(nodes, item.block + item.nodes * sizeof(Node), names_.get());
}

Json CompactJsonList::to_json() const {
  Json list(Json::value_t::array);
  auto& elements = list.get_ref<Json::array_t&>();
  elements.reserve(size());
  for (std::size_t i = 0; i < size(); ++i) elements.push_back(at(i));
  return list;
}

// ---------------------------------------------------------------- reading

namespace {

// SAX events of a data file into the builder: the elements of a top-level
// list become the list's elements; any other top-level value is built on
// its own and handed back as Json.
class ListFileEvents {
 public:
  explicit ListFileEvents(JsonListFile& file) : file_(file), builder_(file.list) {}

  bool null() { return first_value(), builder_.null(), value_done(); }
  bool boolean(bool v) { return first_value(), builder_.boolean(v), value_done(); }
  bool number_integer(Json::number_integer_t v) { return first_value(), builder_.integer(v), value_done(); }
  bool number_unsigned(Json::number_unsigned_t v) { return first_value(), builder_.unsigned_integer(v), value_done(); }
  bool number_float(Json::number_float_t v, const std::string&) { return first_value(), builder_.floating(v), value_done(); }
  bool string(std::string& v) { return first_value(), builder_.text(v), value_done(); }
  bool binary(Json::binary_t&) { return false; }  // not produced by the JSON reader
  bool key(std::string& k) { return builder_.name(k), true; }
  bool start_object(std::size_t) { return start(Kind::Object); }
  bool start_array(std::size_t) {
    if (!started_) {
      started_ = true;
      file_.is_list = true;
      return true;
    }
    return start(Kind::Array);
  }
  bool end_object() { return builder_.close(), value_done(); }
  bool end_array() {
    if (file_.is_list && !builder_.in_element()) return true;  // the end of the top-level list
    return builder_.close(), value_done();
  }
  template <typename Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& e) {
    throw e;
  }

 private:
  bool start(Kind kind) {
    first_value();
    builder_.open(kind);
    return true;
  }
  // A top-level value that is not a list: built as a lone element, then
  // handed back whole.
  void first_value() {
    if (started_) return;
    started_ = true;
    builder_.keep_elements(false);
  }
  bool value_done() {
    if (!file_.is_list && !builder_.in_element()) file_.other = builder_.take_pending_element();
    return true;
  }

  JsonListFile& file_;
  CompactListBuilder builder_;
  bool started_ = false;
};

}  // namespace

JsonListFile read_json_list_file(const std::filesystem::path& path) {
  {
    JsonInput input(path);
    input.refuse_byte_order_mark();
    JsonListFile file;
    ListFileEvents events(file);
    if (quick_json_events(input, events)) return file;
  }
  // Not plainly well-formed: read again by the library's parser, which
  // gives the exact error, or the value for the rare forms left to it.
  JsonInput input(path);
  input.refuse_byte_order_mark();
  JsonListFile file;
  ListFileEvents events(file);
  parse_json_events(input, events);
  return file;
}

}  // namespace ov
