// One XML part of an OOXML package held as a pugixml DOM: parsed so that it
// serialises back to equivalent bytes (declaration kept, whitespace-only text
// such as <t xml:space="preserve"> </t> kept, no end-of-line or attribute
// whitespace rewriting), plus the namespace-prefix helpers that let the same
// code read parts whose main namespace is the default one ("<worksheet>") or
// carries a prefix ("<x:worksheet>").
#pragma once

#include <pugixml.hpp>

#include <string>
#include <string_view>

namespace ov::engine {

// Relationship namespace used by r:id attributes.
inline constexpr const char* kRelationshipsNs =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

class XmlPart {
 public:
  // Throws EngineError(kInvalidWorkbook) naming `part_name` when the bytes
  // are not well-formed XML.
  XmlPart(std::string part_name, const std::string& bytes);
  XmlPart(const XmlPart&) = delete;
  XmlPart& operator=(const XmlPart&) = delete;

  const std::string& part_name() const { return part_name_; }
  pugi::xml_node root() const { return doc_.document_element(); }
  pugi::xml_document& document() { return doc_; }
  std::string serialize() const;

  // The main element prefix with its colon ("" or "x:").
  const std::string& prefix() const { return prefix_; }
  // prefix() + local, e.g. "x:sheetData".
  std::string name(std::string_view local) const;
  // First child of `parent` with this local name (under the main prefix).
  pugi::xml_node child(pugi::xml_node parent, std::string_view local) const;

  bool modified() const { return modified_; }
  void mark_modified() { modified_ = true; }

 private:
  std::string part_name_;
  pugi::xml_document doc_;
  std::string prefix_;
  bool modified_ = false;
};

// The attribute of `node` named `local` in the namespace `uri`, under
// whatever prefix the node or one of its ancestors declares for it ("r:id"
// and "relationships:id" alike); empty when there is none.
pugi::xml_attribute namespaced_attribute(pugi::xml_node node, std::string_view uri, std::string_view local);
// A relationship id ("r:id") of `node`.
inline pugi::xml_attribute relationship_id(pugi::xml_node node) {
  return namespaced_attribute(node, kRelationshipsNs, "id");
}

// Inserts a new child element named `name` into `parent` so that the schema
// order given by `order` (local names, in sequence) holds: after the last
// existing child whose local name comes earlier in `order`. Children of
// unknown names are skipped over.
pugi::xml_node insert_in_schema_order(const XmlPart& part, pugi::xml_node parent,
                                      std::string_view local,
                                      std::initializer_list<std::string_view> order);

// A node printed exactly as the part's serialisation prints it.
std::string print_node(pugi::xml_node node);
// Parses a printed node back (same rules as a part); false when malformed.
bool parse_fragment(pugi::xml_document& into, std::string_view bytes);

// The local part of a node name ("x:c" -> "c").
std::string_view local_name(const pugi::xml_node& node);
std::string_view local_name(const char* qualified);

// Part names inside a package: resolve a relationship target against the
// folder of the part that owns the relationships ("xl/workbook.xml" +
// "worksheets/sheet1.xml" -> "xl/worksheets/sheet1.xml"; "/xl/x.xml" is
// absolute; ".." steps up).
std::string resolve_part_target(std::string_view source_part, std::string_view target);
// "xl/worksheets/sheet1.xml" -> "xl/worksheets/_rels/sheet1.xml.rels".
std::string relationships_part_for(std::string_view part);

}  // namespace ov::engine
