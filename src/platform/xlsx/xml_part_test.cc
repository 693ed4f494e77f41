/*
 * Pins down how XmlPart parses, refuses and writes back a part, and how the relationship helpers
 * turn a .rels part into package paths. The tests feed short literal documents to the constructor
 * and check the error text or the resulting pugixml nodes. The relationship test goes through an
 * XmlPart too, since read_relationships() takes a parsed part plus the path of the part that owns
 * it.
 */
#include "platform/xlsx/xml_part.h"

#include <gtest/gtest.h>

#include "platform/xlsx/relationships.h"

namespace ov::xlsx {
namespace {

// An accepted document gives an empty string, so a refusal that stops happening shows as a
// mismatch with the expected message.
std::string error_of(const std::string& bytes, XmlText text) {
  try {
    XmlPart part("xl/p.xml", bytes, "f.xlsx", text);
  } catch (const XlsxError& error) {
    return error.what();
  }
  return "";
}

TEST(XmlPart, RefusesWhatIsNotOneDocumentWhateverTheTextKept) {
  // In the first case "</a>" starts at byte 6; the expected 8 is its name, past the "</".
  struct Case {
    const char* bytes;
    const char* error;
  } cases[] = {
      {"<a><b></a>", "Cannot read 'f.xlsx': the part 'xl/p.xml' is not well-formed XML (Start-end tags mismatch at byte 8)"},
      {"<!DOCTYPE a [<!ENTITY x \"y\">]><a>&x;</a>",
       "Cannot read 'f.xlsx': the part 'xl/p.xml' holds a DOCTYPE declaration, which is refused"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(c.bytes, XmlText::Normalised), c.error) << c.bytes;
    EXPECT_EQ(error_of(c.bytes, XmlText::AsWritten), c.error) << c.bytes;
  }
}

TEST(XmlPart, AnEditedPartSerialisesBackAsWrittenAndAReadPartIsNormalised) {
  const std::string bytes =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
      "<x:worksheet xmlns:x=\"main\"><x:c a=\"1\t2\"><x:t xml:space=\"preserve\"> </x:t><x:t>a\r\nb</x:t></x:c></x:worksheet>";
  XmlPart edited("p.xml", bytes, "f.xlsx", XmlText::AsWritten);
  // The line break after the declaration is dropped, the tab in the attribute comes back as a
  // character reference, and the "\r\n" inside the text survives.
  EXPECT_EQ(edited.serialize(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
            "<x:worksheet xmlns:x=\"main\"><x:c a=\"1&#09;2\"><x:t xml:space=\"preserve\"> </x:t><x:t>a\r\nb</x:t></x:c></x:worksheet>");

  XmlPart read("p.xml", bytes, "f.xlsx");
  pugi::xml_node cell = child_named(read.root(), "c");
  EXPECT_STREQ(cell.attribute("a").value(), "1 2");
  EXPECT_STREQ(cell.last_child().child_value(), "a\nb");
  EXPECT_STREQ(cell.first_child().child_value(), " ");
}

TEST(XmlPart, ElementsAreFoundUnderTheMainPrefixAndRelationshipIdsByNamespace) {
  // The "o:" names come first as decoys: a lookup by local name alone would stop at o:sheets and
  // o:id.
  XmlPart part("p.xml",
               "<x:workbook xmlns:x=\"main\" xmlns:rel=\"" + std::string(kRelationshipsNs) +
                   "\" xmlns:o=\"other\"><o:sheets/><x:sheets><x:sheet o:id=\"no\" rel:id=\"rId3\"/></x:sheets></x:workbook>",
               "f.xlsx", XmlText::AsWritten);
  EXPECT_EQ(part.prefix(), "x:");
  EXPECT_EQ(part.name("sheet"), "x:sheet");
  pugi::xml_node sheets = part.child(part.root(), "sheets");
  EXPECT_STREQ(sheets.name(), "x:sheets");
  EXPECT_STREQ(relationship_id(part.child(sheets, "sheet")).value(), "rId3");
  EXPECT_STREQ(child_named(part.root(), "sheets").name(), "o:sheets") << "any prefix";
}

TEST(Relationships, TargetsAreResolvedAgainstTheFolderOfTheirPart) {
  // From the folder "xl", the ".." in rId4 climbs to the package root and the "." is dropped,
  // giving xl/theme/theme1.xml. A leading slash starts at the root, and "%20" becomes a space.
  XmlPart rels("xl/_rels/workbook.xml.rels",
               R"(<r:Relationships xmlns:r="pkg">)"
               R"(<r:Relationship Id="rId1" Type="t/worksheet" Target="worksheets/My%20sheet.xml"/>)"
               R"(<r:Relationship Id="rId2" Type="t/styles" Target="/xl/styles.xml"/>)"
               R"(<r:Relationship Id="rId3" Type="t/hyperlink" Target="../a b.html" TargetMode="External"/>)"
               R"(<r:Relationship Id="rId4" Type="t/theme" Target="../xl/./theme/theme1.xml"/>)"
               R"(</r:Relationships>)",
               "f.xlsx");
  auto relationships = read_relationships(rels, "xl/workbook.xml");
  ASSERT_EQ(relationships.size(), 4u);
  EXPECT_EQ(relationships[0].target, "xl/worksheets/My sheet.xml");
  EXPECT_EQ(relationships[1].target, "xl/styles.xml");
  EXPECT_TRUE(relationships[2].external);
  EXPECT_EQ(relationships[2].target, "../a b.html") << "an external target is kept as written";
  EXPECT_EQ(relationships[3].target, "xl/theme/theme1.xml");
  EXPECT_EQ(find_by_type(relationships, "/styles"), &relationships[1]);
  EXPECT_EQ(find_by_type(relationships, "/hyperlink"), nullptr) << "external targets are no part";
}

}  // namespace
}  // namespace ov::xlsx
