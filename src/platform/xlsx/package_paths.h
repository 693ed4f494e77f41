// Part names inside a package: where a relationship target leads and where
// a part keeps its relationships.
#pragma once

#include <string>
#include <string_view>

namespace ov::xlsx {

// A relationship target is relative to the folder of the part that holds the
// relationship, or absolute from the package root when it starts with "/";
// ".." steps up and "%20" stands for its character ("xl/workbook.xml" +
// "worksheets/sheet1.xml" -> "xl/worksheets/sheet1.xml").
std::string resolve_target(std::string_view source_part, std::string_view target);
// "xl/worksheets/sheet1.xml" -> "xl/worksheets/_rels/sheet1.xml.rels"; the
// package's own relationships ("" -> "_rels/.rels").
std::string rels_part_for(std::string_view part);
// The part whose relationships a ".rels" part holds ("" for the package);
// nothing when the name is not one of a relationships part.
bool source_of_rels(std::string_view rels_part, std::string& source);

}  // namespace ov::xlsx
