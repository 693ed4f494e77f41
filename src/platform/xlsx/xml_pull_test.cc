/*
 * Checks XmlPullParser by flattening its events into one string and comparing that with the
 * expected text. events_of() runs a document to its end, from memory or through a source that
 * hands out small pieces, and error_of() turns a refusal into its message. Feeding in pieces must
 * change neither the events nor the reported byte.
 */
#include "platform/xlsx/xml_pull.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ov::xlsx {
namespace {

// The events of a document as text: <name a=..>, </name>, "text". With a
// piece size, the document is fed in pieces of at most that many bytes.
std::string events_of(std::string_view xml, std::size_t piece = 0) {
  // A named string, not a temporary, because the parser keeps a reference to it.
  const std::string file = "f.xlsx";
  std::size_t fed = 0;
  auto source = [&](char* buffer, std::size_t size) {
    // Once the document is used up n is 0, which tells the parser that the end is reached. A piece
    // of 0 would say so at once, hence the separate in-memory constructor below.
    std::size_t n = std::min({size, piece, xml.size() - fed});
    xml.copy(buffer, n, fed);
    fed += n;
    return n;
  };
  XmlPullParser parser = piece == 0 ? XmlPullParser(xml, "part.xml", file) : XmlPullParser(source, "part.xml", file);
  std::string out;
  for (auto event = parser.next(); event != XmlPullParser::Event::Done; event = parser.next()) {
    switch (event) {
      case XmlPullParser::Event::Start:
        out += '<';
        out += parser.name();
        if (auto a = parser.attribute("a")) {
          out += " a=";
          out += *a;
        }
        out += '>';
        break;
      case XmlPullParser::Event::End:
        out += "</";
        out += parser.name();
        out += '>';
        break;
      case XmlPullParser::Event::Text: {
        std::string text;
        parser.append_text(text);
        out += '"';
        out += text;
        out += '"';
        break;
      }
      case XmlPullParser::Event::Done:
        break;
    }
  }
  return out;
}

std::string error_of(std::string_view xml) {
  try {
    // The events are discarded; running through them is what makes the parser check nesting and
    // decode the text.
    events_of(xml);
  } catch (const XlsxError& error) {
    return error.what();
  }
  return "(no error)";
}

TEST(XmlPull, EventsOfWellFormedDocuments) {
  // The byte order mark, declaration, comment and outer line ends leave no event. The CDATA
  // section is a text run of its own, with "&amp;" left as written.
  EXPECT_EQ(events_of("\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- note --><x:r a='1 &amp; 2'><c/>t&lt;&#65;&#x42;\r\n"
                      "<![CDATA[<raw>&amp;]]></x:r>\n"),
            "<r a=1 & 2><c></c>\"t<AB\n\"\"<raw>&amp;\"</r>");
  EXPECT_EQ(events_of("<a><b a=\"x\"> </b></a>"), "<a><b a=x>\" \"</b></a>");
  EXPECT_EQ(events_of("<a>&#X4a;&#xE9;&#x20ac;&#233;</a>"), "<a>\"Jé€é\"</a>");  // hex digits in either case
}

TEST(XmlPull, DocumentsFedInPiecesGiveTheSameEvents) {
  const std::string document =
      "\xEF\xBB\xBF<?xml version=\"1.0\"?><!-- a > b --><x:r a='1 > &amp; 2'><c a=\"q\"/>t&lt;&#65;\r\n"
      "<![CDATA[<raw>]]><d>long text with &quot;quotes&quot;</d></x:r>";
  const std::string whole = events_of(document);
  // One-byte pieces split tags, references and the "\r\n", while the '>' in the comment and in the
  // quoted value must not end the markup early.
  for (std::size_t piece : {1, 2, 3, 7, 64}) EXPECT_EQ(events_of(document, piece), whole) << piece;
  try {
    // The window has moved on before the bad tag arrives, so byte 6 also checks that dropped bytes
    // are counted.
    events_of("<a><b></c></a>", 1);
    ADD_FAILURE() << "no error";
  } catch (const XlsxError& error) {
    EXPECT_STREQ(error.what(), "Cannot read 'f.xlsx': the part 'part.xml' is not well-formed XML "
                               "(start-end tags mismatch at byte 6)");
  }
}

TEST(XmlPull, MalformedDocumentsAreRefusedWithTheirPlace) {
  // References are decoded when the text is asked for, so their errors carry the position of the
  // last markup read, 0 for the opening tag.
  struct Case {
    const char* xml;
    const char* why;
  };
  const Case cases[] = {
      {"<a><b></a>", "start-end tags mismatch at byte 6"},
      {"<a>", "unexpected end of document at byte 3"},
      {"", "no root element at byte 0"},
      {"<a b=1/>", "unquoted attribute value at byte 0"},
      {"<a b=\"1/>", "unterminated attribute value at byte 0"},
      {"<a>&nbsp;</a>", "unknown entity at byte 0"},
      {"<a>&#0;</a>", "bad character reference at byte 0"},
      {"<a>&#1a;</a>", "bad character reference at byte 0"},  // hex digits only after x
      {"<a>&#xg;</a>", "bad character reference at byte 0"},
      {"<a>&#x;</a>", "bad character reference at byte 0"},
      {"<a/><b/>", "a second root element at byte 4"},
      {"<a><!-- x </a>", "unterminated comment at byte 7"},
      {"text<a/>", "text outside the root element at byte 0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(c.xml), std::string("Cannot read 'f.xlsx': the part 'part.xml' is not well-formed XML (") + c.why + ")")
        << c.xml;
  }
  EXPECT_EQ(error_of("<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><a>&e;</a>"),
            "Cannot read 'f.xlsx': the part 'part.xml' holds a DOCTYPE declaration, which is refused");
  std::string deep;
  // The limit of 256 is hit before the text runs out, so the missing end tags play no part.
  for (int i = 0; i < 300; ++i) deep += "<a>";
  EXPECT_NE(error_of(deep).find("elements nested too deep"), std::string::npos);
}

}  // namespace
}  // namespace ov::xlsx
