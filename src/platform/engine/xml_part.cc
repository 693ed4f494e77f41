#include "platform/engine/xml_part.h"

#include <fmt/format.h>

#include <vector>

#include "platform/engine/engine.h"

namespace ov::engine {
namespace {

// Whitespace-only text is kept only when it is an element's single child:
// that keeps <t xml:space="preserve"> </t> without keeping indentation.
constexpr unsigned kParseFlags = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_declaration |
                                 pugi::parse_ws_pcdata_single;

std::string prefix_of(std::string_view qualified) {
  auto colon = qualified.find(':');
  return colon == std::string_view::npos ? std::string() : std::string(qualified.substr(0, colon + 1));
}

}  // namespace

std::string_view local_name(const char* qualified) {
  std::string_view name(qualified);
  auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string_view local_name(const pugi::xml_node& node) { return local_name(node.name()); }

XmlPart::XmlPart(std::string part_name, const std::string& bytes) : part_name_(std::move(part_name)) {
  pugi::xml_parse_result result = doc_.load_buffer(bytes.data(), bytes.size(), kParseFlags, pugi::encoding_auto);
  if (!result || !doc_.document_element()) {
    throw EngineError(kInvalidWorkbook,
                      fmt::format("Part '{}' is not well-formed XML: {} at offset {}", part_name_,
                                  result.description(), result.offset));
  }
  pugi::xml_node root = doc_.document_element();
  prefix_ = prefix_of(root.name());
}

namespace {

// The namespace a prefix stands for at `node`: the nearest declaration wins.
std::string_view namespace_of(pugi::xml_node node, std::string_view prefix) {
  std::string declaration = "xmlns:" + std::string(prefix);
  for (; node; node = node.parent()) {
    if (pugi::xml_attribute attribute = node.attribute(declaration.c_str())) return attribute.value();
  }
  return {};
}

}  // namespace

pugi::xml_attribute namespaced_attribute(pugi::xml_node node, std::string_view uri, std::string_view local) {
  for (pugi::xml_attribute attribute = node.first_attribute(); attribute; attribute = attribute.next_attribute()) {
    std::string_view name = attribute.name();
    std::size_t colon = name.find(':');
    if (colon == std::string_view::npos || name.substr(colon + 1) != local) continue;
    if (namespace_of(node, name.substr(0, colon)) == uri) return attribute;
  }
  return {};
}

namespace {

// Appends pugixml's output straight to a string (no stream in between: the
// sheets written here run to tens of megabytes).
struct StringWriter : pugi::xml_writer {
  std::string text;
  void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
};

}  // namespace

std::string print_node(pugi::xml_node node) {
  StringWriter writer;
  node.print(writer, "", pugi::format_raw, pugi::encoding_utf8);
  return std::move(writer.text);
}

bool parse_fragment(pugi::xml_document& into, std::string_view bytes) {
  constexpr unsigned kFragmentFlags = kParseFlags & ~pugi::parse_declaration;
  return static_cast<bool>(into.load_buffer(bytes.data(), bytes.size(), kFragmentFlags, pugi::encoding_utf8));
}

std::string XmlPart::serialize() const {
  StringWriter writer;
  if (!doc_.first_child() || doc_.first_child().type() != pugi::node_declaration) {
    writer.text = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
  }
  doc_.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return std::move(writer.text);
}

std::string XmlPart::name(std::string_view local) const { return prefix_ + std::string(local); }

pugi::xml_node XmlPart::child(pugi::xml_node parent, std::string_view local) const {
  for (pugi::xml_node node = parent.first_child(); node; node = node.next_sibling()) {
    if (node.type() == pugi::node_element && local_name(node) == local &&
        prefix_of(node.name()) == prefix_) {
      return node;
    }
  }
  return {};
}

pugi::xml_node insert_in_schema_order(const XmlPart& part, pugi::xml_node parent, std::string_view local,
                                      std::initializer_list<std::string_view> order) {
  std::vector<std::string_view> sequence(order);
  auto rank = [&](std::string_view name) -> int {
    for (std::size_t i = 0; i < sequence.size(); ++i) {
      if (sequence[i] == name) return static_cast<int>(i);
    }
    return -1;
  };
  int own_rank = rank(local);
  pugi::xml_node after;
  for (pugi::xml_node node = parent.first_child(); node; node = node.next_sibling()) {
    if (node.type() != pugi::node_element) continue;
    int r = rank(local_name(node));
    if (r >= 0 && r < own_rank) after = node;
  }
  std::string qualified = part.name(local);
  if (after) return parent.insert_child_after(qualified.c_str(), after);
  // Nothing earlier: before the first known later element, else first.
  for (pugi::xml_node node = parent.first_child(); node; node = node.next_sibling()) {
    if (node.type() == pugi::node_element && rank(local_name(node)) > own_rank) {
      return parent.insert_child_before(qualified.c_str(), node);
    }
  }
  return parent.prepend_child(qualified.c_str());
}

std::string resolve_part_target(std::string_view source_part, std::string_view target) {
  std::string base;
  if (!target.empty() && target.front() == '/') {
    target.remove_prefix(1);
  } else {
    auto slash = source_part.rfind('/');
    if (slash != std::string_view::npos) base = std::string(source_part.substr(0, slash));
  }
  std::vector<std::string> parts;
  auto push_path = [&](std::string_view path) {
    std::size_t start = 0;
    while (start <= path.size()) {
      auto end = path.find('/', start);
      if (end == std::string_view::npos) end = path.size();
      std::string_view piece = path.substr(start, end - start);
      if (piece == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!piece.empty() && piece != ".") {
        parts.emplace_back(piece);
      }
      start = end + 1;
    }
  };
  push_path(base);
  push_path(target);
  std::string result;
  for (const auto& piece : parts) {
    if (!result.empty()) result += '/';
    result += piece;
  }
  return result;
}

std::string relationships_part_for(std::string_view part) {
  auto slash = part.rfind('/');
  std::string folder = slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
  std::string file(slash == std::string_view::npos ? part : part.substr(slash + 1));
  return folder + "_rels/" + file + ".rels";
}

}  // namespace ov::engine
