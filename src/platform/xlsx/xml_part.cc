#include "platform/xlsx/xml_part.h"

#include <fmt/format.h>

namespace ov::xlsx {

void parse_xml_part(pugi::xml_document& document, std::string& bytes, std::string_view part,
                    const std::string& file) {
  // Whitespace-only text is kept where it is an element's only content: a
  // cell text of one blank is a value.
  constexpr unsigned kFlags = pugi::parse_default | pugi::parse_ws_pcdata_single | pugi::parse_doctype;
  pugi::xml_parse_result result = document.load_buffer_inplace(bytes.data(), bytes.size(), kFlags);
  if (!result) {
    throw XlsxError(fmt::format("Cannot read '{}': the part '{}' is not well-formed XML ({} at byte {})", file, part,
                                result.description(), result.offset));
  }
  for (pugi::xml_node node = document.first_child(); node; node = node.next_sibling()) {
    if (node.type() == pugi::node_doctype) {
      throw XlsxError(fmt::format("Cannot read '{}': the part '{}' holds a DOCTYPE declaration, which is refused",
                                  file, part));
    }
  }
  if (!document.document_element()) {
    throw XlsxError(fmt::format("Cannot read '{}': the part '{}' has no content", file, part));
  }
}

void load_xml_part(pugi::xml_document& document, std::string& storage, const ZipPackage& package,
                   std::string_view part) {
  storage = package.read(part);
  parse_xml_part(document, storage, part, package.label());
}

pugi::xml_node child_named(const pugi::xml_node& parent, std::string_view name) {
  for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_element && has_local_name(child, name)) return child;
  }
  return {};
}

pugi::xml_attribute attribute_named(const pugi::xml_node& node, std::string_view name) {
  for (pugi::xml_attribute attribute = node.first_attribute(); attribute; attribute = attribute.next_attribute()) {
    if (local_name(attribute.name()) == name) return attribute;
  }
  return {};
}

pugi::xml_attribute prefixed_attribute(const pugi::xml_node& node, std::string_view name) {
  for (pugi::xml_attribute attribute = node.first_attribute(); attribute; attribute = attribute.next_attribute()) {
    std::string_view full(attribute.name());
    if (full.size() > name.size() && full.substr(full.size() - name.size()) == name &&
        full[full.size() - name.size() - 1] == ':') {
      return attribute;
    }
  }
  return {};
}

}  // namespace ov::xlsx
