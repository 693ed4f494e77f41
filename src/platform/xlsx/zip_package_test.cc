#include "platform/xlsx/zip_package.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/testing/scratch_dir.h"

namespace ov::xlsx {
namespace {

namespace fs = std::filesystem;

std::string message_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const XlsxError& error) {
    return error.what();
  }
  return "(no error)";
}

TEST(ZipPackage, WritesAndReadsEntriesInStoredOrder) {
  test::ScratchDir dir;
  std::string big(200000, 'x');
  std::vector<ZipEntry> entries = {{"b/second.xml", "<b/>"}, {"a/first.xml", big}, {"empty", ""}};
  std::string file = (dir.path() / "out.zip").string();
  write_zip_file(file, entries);

  std::vector<ZipPackage> packages;
  packages.push_back(ZipPackage::open(file));
  packages.push_back(ZipPackage::open_bytes(write_zip_bytes(entries), "memory"));
  packages.push_back(ZipPackage::open_bytes(write_zip_bytes(entries, ZipCompression::Store), "stored"));
  for (const ZipPackage& package : packages) {
    EXPECT_EQ(package.entry_names(), (std::vector<std::string>{"b/second.xml", "a/first.xml", "empty"}));
    EXPECT_TRUE(package.has_entry("a/first.xml"));
    EXPECT_FALSE(package.has_entry("a/missing.xml"));
    EXPECT_EQ(package.read("a/first.xml"), big);
    EXPECT_EQ(package.read("b/second.xml"), "<b/>");
    EXPECT_EQ(package.read("empty"), "");
  }
  EXPECT_LT(fs::file_size(file), 10000u) << "entries are deflated";
}

TEST(ZipPackage, RewritingReplacesTheWholeFile) {
  test::ScratchDir dir;
  std::string file = (dir.path() / "out.zip").string();
  write_zip_file(file, {{"one", "1"}, {"two", "2"}});
  write_zip_file(file, {{"three", "3"}});
  EXPECT_EQ(ZipPackage::open(file).entry_names(), std::vector<std::string>{"three"});
}

TEST(ZipPackage, OpeningFailuresNameTheFile) {
  test::ScratchDir dir;
  std::string missing = (dir.path() / "missing.xlsx").string();
  EXPECT_EQ(message_of([&] { ZipPackage::open(missing); }), "Cannot open '" + missing + "': the file does not exist");

  std::string text = (dir.path() / "text.xlsx").string();
  std::ofstream(text) << "just some text, not an archive";
  EXPECT_EQ(message_of([&] { ZipPackage::open(text); }),
            "Cannot open '" + text + "': it is not a zip archive (an .xlsx workbook is one)");
  EXPECT_EQ(message_of([&] { ZipPackage::open(dir.path().string()); }),
            "Cannot open '" + dir.path().string() + "': it is not a regular file");
  EXPECT_EQ(message_of([&] { ZipPackage::open_bytes("", "empty bytes"); }),
            "Cannot open 'empty bytes': the file is empty");
  std::string empty = (dir.path() / "empty.xlsx").string();
  std::ofstream(empty).close();
  EXPECT_EQ(message_of([&] { ZipPackage::open(empty); }), "Cannot open '" + empty + "': the file is empty");

  auto package = ZipPackage::open_bytes(write_zip_bytes({{"x", "1"}}), "mem");
  EXPECT_EQ(message_of([&] { package.read("xl/workbook.xml"); }),
            "Cannot read 'mem': the part 'xl/workbook.xml' is missing");
  EXPECT_THROW(write_zip_bytes({}), XlsxError);
  EXPECT_THROW(write_zip_bytes({{"same", "1"}, {"same", "2"}}), XlsxError);
}

TEST(ZipPackage, RefusesEntriesPastTheCaps) {
  std::string bytes = write_zip_bytes({{"bomb", std::string(5000, '0')}, {"small", std::string(600, '1')}});
  auto per_entry = ZipPackage::open_bytes(bytes, "bomb.xlsx", ZipLimits{1000, 1 << 20});
  EXPECT_EQ(message_of([&] { per_entry.read("bomb"); }),
            "Cannot read the part 'bomb' of 'bomb.xlsx': it unpacks to more than 1000 bytes, which is refused as unsafe");
  EXPECT_EQ(per_entry.read("small").size(), 600u);

  auto total = ZipPackage::open_bytes(bytes, "total.xlsx", ZipLimits{1000, 1000});
  EXPECT_EQ(total.read("small").size(), 600u);
  EXPECT_THROW(total.read("small"), XlsxError) << "the second read passes the total cap";
}

TEST(ZipPackage, RefusesEntriesWhoseDeclaredSizeLies) {
  // Patch the declared uncompressed size of the only entry (local header at
  // offset 22, central directory record at +24) down to 10 bytes: reading
  // must not hand back more than that claims without noticing.
  std::string payload(4000, 'z');
  std::string bytes = write_zip_bytes({{"e", payload}});
  auto patch_size = [&](std::size_t offset) {
    bytes[offset] = 10;
    bytes[offset + 1] = bytes[offset + 2] = bytes[offset + 3] = 0;
  };
  patch_size(22);
  std::size_t central = bytes.find(std::string("PK\x01\x02", 4));
  ASSERT_NE(central, std::string::npos);
  patch_size(central + 24);
  auto package = ZipPackage::open_bytes(bytes, "liar.xlsx", ZipLimits{100, 1 << 20});
  EXPECT_THROW(package.read("e"), XlsxError);
}

// Part names are case-insensitive and some producers write Windows
// separators: two entries that name one part are refused, backslashes are
// folders.
TEST(ZipPackage, EntryNamesAsThePackageMeansThem) {
  ZipPackage package = ZipPackage::open_bytes(write_zip_bytes({{"xl\\workbook.xml", "<w/>"}}), "windows.xlsx");
  EXPECT_EQ(package.entry_names(), std::vector<std::string>{"xl/workbook.xml"});
  EXPECT_EQ(package.read("xl/workbook.xml"), "<w/>");

  EXPECT_EQ(message_of([] {
              ZipPackage::open_bytes(write_zip_bytes({{"xl/Sheet1.xml", "<a/>"}, {"xl/sheet1.xml", "<b/>"}}), "twice.xlsx");
            }),
            "Cannot read 'twice.xlsx': it holds the part 'xl/sheet1.xml' twice (also as 'xl/Sheet1.xml'), which is refused");
  EXPECT_EQ(message_of([] {
              ZipPackage::open_bytes(write_zip_bytes({{"xl/a.xml", "<a/>"}, {"xl\\a.xml", "<b/>"}}), "slashes.xlsx");
            }),
            "Cannot read 'slashes.xlsx': it holds the part 'xl/a.xml' twice, which is refused");
}

TEST(ZipPackage, CompoundFilesAreToldApart) {
  const std::string signature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  const std::string encrypted_name("E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e\0", 32);
  struct Case {
    std::string bytes;
    const char* why;
  };
  const Case cases[] = {
      {signature + std::string(600, '\0') + encrypted_name + std::string(100, '\0'),
       "it is password-protected (encrypted); save it without a password and try again"},
      {signature + std::string(700, '\0'), "it is an older binary Excel file (.xls), not an .xlsx workbook"},
      {"name,count\nA,1\n", "it is not a zip archive (an .xlsx workbook is one)"},
  };
  test::ScratchDir dir;
  for (const Case& c : cases) {
    EXPECT_EQ(message_of([&] { ZipPackage::open_bytes(c.bytes, "book.xlsx"); }), std::string("Cannot open 'book.xlsx': ") + c.why);
    std::string file = (dir.path() / "book.xlsx").string();
    std::ofstream(file, std::ios::binary) << c.bytes;
    EXPECT_EQ(message_of([&] { ZipPackage::open(file); }), "Cannot open '" + file + "': " + c.why);
  }
}

}  // namespace
}  // namespace ov::xlsx
