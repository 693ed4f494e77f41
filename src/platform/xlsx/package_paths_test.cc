#include "platform/xlsx/package_paths.h"

#include <gtest/gtest.h>

namespace ov::xlsx {
namespace {

// A target's "%HH" is decoded with its two hex digits in either case; a "%"
// without two digits after it stays as written.
TEST(PackagePaths, ATargetResolvesFromItsPartsFolderAndIsPercentDecoded) {
  struct Case {
    const char* source;
    const char* target;
    const char* part;
  };
  const Case cases[] = {
      {"xl/workbook.xml", "worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
      {"xl/worksheets/sheet1.xml", "../tables/t%202.xml", "xl/tables/t 2.xml"},
      {"xl/workbook.xml", "/xl/./media/a%c3%A9.png", "xl/media/aé.png"},
      {"xl/workbook.xml", "../../../x.xml", "x.xml"},
      {"", "a%2", "a%2"},
      {"", "a%zz%4", "a%zz%4"},
      {"", "%41%", "A%"},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve_target(c.source, c.target), c.part) << c.source << " + " << c.target;
}

}  // namespace
}  // namespace ov::xlsx
