// Parsing one XML part of a package, with the checks every part gets: it
// must be well-formed and must not carry a DOCTYPE (document type
// declarations are how entity-expansion attacks start; no OOXML producer
// writes one). Elements are matched by local name so that producers that
// write namespace prefixes ("x:row") read like those that do not.
#pragma once

#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "platform/xlsx/zip_package.h"

namespace ov::xlsx {

// Parses `bytes` (taken over: the document points into them). `part` and
// `file` name the source in error messages. Throws XlsxError.
void parse_xml_part(pugi::xml_document& document, std::string& bytes, std::string_view part,
                    const std::string& file);
// Reads and parses a part of the package. Throws XlsxError (missing part
// included).
void load_xml_part(pugi::xml_document& document, std::string& storage, const ZipPackage& package,
                   std::string_view part);

// The name without its namespace prefix ("x:row" -> "row").
inline std::string_view local_name(const char* name) {
  std::string_view text(name);
  std::size_t colon = text.find(':');
  return colon == std::string_view::npos ? text : text.substr(colon + 1);
}
inline bool has_local_name(const pugi::xml_node& node, std::string_view name) {
  return local_name(node.name()) == name;
}
// The first child element with that local name (empty node when none).
pugi::xml_node child_named(const pugi::xml_node& parent, std::string_view name);
// The attribute with that local name, whatever its prefix ("r:id" for "id").
pugi::xml_attribute attribute_named(const pugi::xml_node& node, std::string_view name);
// The attribute with that local name that carries a namespace prefix
// ("r:id"), as relationship ids are written.
pugi::xml_attribute prefixed_attribute(const pugi::xml_node& node, std::string_view name);

}  // namespace ov::xlsx
