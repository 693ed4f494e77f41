// Deterministic mutation testing of the reader: real workbooks with flipped
// bytes, cut short, or with XML parts damaged and re-zipped. Whatever the
// damage, reading must end normally or with an XlsxError, never with a crash
// or another exception (the sanitizer build runs this suite).
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "platform/xlsx/reader.h"
#include "platform/xlsx/zip_package.h"

namespace ov::xlsx {
namespace {

// A file that cannot be opened gives an empty string, not an error, so the archive test asserts
// that the bytes are not empty before mutating them.
std::string fixture_bytes(const std::string& name) {
  std::ifstream in(std::string(OV_SOURCE_DIR) + "/src/platform/xlsx/testdata/" + name, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

const char* const kFixtures[] = {"fixture_libreoffice.xlsx", "fixture_openpyxl.xlsx", "fixture_xlsxwriter.xlsx"};

// Everything a caller may ask of a workbook.
void read_everything(std::string bytes) {
  Workbook book = Workbook::open_bytes(std::move(bytes), "fuzz.xlsx");
  book.defined_names();
  for (const std::string& sheet : book.sheet_names()) {
    for (ReadMode mode : {ReadMode::Values, ReadMode::Stored}) {
      try {
        SheetData data = book.read_sheet(sheet, mode);
        // Starting from zero makes the check cover the lower bound too: numbers must begin at 1 or
        // above and rise strictly, so a duplicate row fails like a swapped one.
        int previous_row = 0;
        for (const SheetRow& row : data.rows) {
          // A broken order is thrown as std::logic_error because the XlsxError handler below does
          // not catch it. It travels up to expect_only_xlsx_errors and becomes a test failure.
          if (row.number <= previous_row || row.number > data.max_row) throw std::logic_error("rows out of order");
          if (row.cells.empty()) throw std::logic_error("a row without cells");
          int previous_col = 0;
          for (const RowCell& cell : row.cells) {
            if (cell.col <= previous_col || cell.col > data.max_col) throw std::logic_error("cells out of order");
            previous_col = cell.col;
          }
          previous_row = row.number;
        }
        // The loop proves only that no row lies beyond max_row; this proves that max_row is
        // exactly the last row that holds a cell.
        if (!data.rows.empty() && data.rows.back().number != data.max_row) throw std::logic_error("last row");
      } catch (const XlsxError&) {
        // one bad sheet: the others are still read
      }
    }
    try {
      book.tables(sheet);
    } catch (const XlsxError&) {
    }
  }
}

// Runs one mutated input; reports anything but success or XlsxError.
void expect_only_xlsx_errors(std::string bytes, const std::string& what) {
  try {
    read_everything(std::move(bytes));
  } catch (const XlsxError&) {
  } catch (const std::exception& error) {
    // The caught reference makes typeid give the dynamic type, so the report names the real
    // exception class.
    ADD_FAILURE() << what << ": " << typeid(error).name() << ": " << error.what();
  }
}

// Fragments that steer mutated XML toward the reader's decisions.
const char* const kFragments[] = {
    "<c r=\"XFD1048576\"><v>1</v></c>", "<c r=\"A0\"><v>1</v></c>", " t=\"s\"", " t=\"b\"", " t=\"e\"", " t=\"d\"",
    " t=\"inlineStr\"", " t=\"zz\"", "<v>99999999</v>", "<v>-1</v>", "<v>1e400</v>", "<v></v>", " s=\"4294967296\"",
    "<f t=\"shared\" si=\"0\"/>", "<f t=\"shared\" ref=\"A1:Z9\" si=\"0\">A1+$B$2+'x'!C3:D4</f>", "<f t=\"shared\"/>",
    "<!DOCTYPE x [<!ENTITY a \"b\">]>", "&#0;", "&amp;", "<row r=\"0\">", "<row r=\"99999999999\">",
    " headerRowCount=\"-3\"", " r:id=\"rId999\"", " Target=\"../../../../x.xml\"", " Target=\"/\"", "_x00", "_xD800_",
    "<definedName name=\"\" localSheetId=\"x\">", "<sheet name=\"Data\" r:id=\"rId2\"/>", " date1904=\"1\"",
    "<numFmt numFmtId=\"0\" formatCode=\"[\"/>", "<xf numFmtId=\"999999999999\"/>", "<si>", "</si>", "<is>",
};

std::string mutate_xml(std::string xml, std::mt19937& random) {
  // Returns an index from 0 to n - 1. Zero is handled apart because n - 1 would wrap around to the
  // largest size_t.
  auto pick = [&](std::size_t n) { return n == 0 ? std::size_t{0} : std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  int steps = 1 + static_cast<int>(pick(4));
  for (int i = 0; i < steps; ++i) {
    // The position may equal the size, which allows inserting at the very end. It is drawn anew in
    // each step since the previous step may have changed the length.
    std::size_t at = pick(xml.size() + 1);
    switch (pick(5)) {
      case 0:  // flip a byte
        // XOR with a value from 1 to 255 is sure to change the byte; XOR with 0 would leave it as
        // it was.
        if (!xml.empty()) xml[pick(xml.size())] ^= static_cast<char>(1 + pick(255));
        break;
      case 1:  // delete a range
        xml.erase(at, pick(64));
        break;
      case 2:  // duplicate a range
        if (at < xml.size()) xml.insert(at, xml.substr(at, pick(256)));
        break;
      case 3:  // insert a steering fragment
        xml.insert(at, kFragments[pick(std::size(kFragments))]);
        break;
      default:  // cut short
        // The position is never past the end, so this only shrinks. At 0 the part becomes empty,
        // and later steps must cope with that.
        xml.resize(at);
        break;
    }
  }
  return xml;
}

TEST(XlsxReaderFuzz, FlippedAndTruncatedArchives) {
  // The fixed seed repeats the same damage on each run, so the index in a failure message is
  // enough to find the input again.
  std::mt19937 random(20261215);
  for (const char* name : kFixtures) {
    const std::string original = fixture_bytes(name);
    ASSERT_FALSE(original.empty()) << name;
    expect_only_xlsx_errors(original, name);
    for (int i = 0; i < 200; ++i) {
      std::string bytes = original;
      int flips = 1 + static_cast<int>(random() % 8);
      for (int k = 0; k < flips; ++k) bytes[random() % bytes.size()] ^= static_cast<char>(1 + random() % 255);
      expect_only_xlsx_errors(std::move(bytes), std::string(name) + " flip " + std::to_string(i));
    }
    // The step grows with the file, which limits the cuts to about 150 per fixture: 6000 bytes
    // give a step of 41 and 147 lengths. The added 1 keeps the step above zero for files under 150
    // bytes.
    for (std::size_t length = 0; length < original.size(); length += 1 + original.size() / 150) {
      expect_only_xlsx_errors(original.substr(0, length), std::string(name) + " cut at " + std::to_string(length));
    }
  }
}

TEST(XlsxReaderFuzz, DamagedXmlPartsRezipped) {
  std::mt19937 random(4242);
  for (const char* name : kFixtures) {
    ZipPackage package = ZipPackage::open_bytes(fixture_bytes(name), name);
    std::vector<ZipEntry> entries;
    // The parts are unpacked once and copied for each round, so damage does not pile up from one
    // round to the next.
    for (const std::string& entry : package.entry_names()) entries.push_back({entry, package.read(entry)});
    for (int i = 0; i < 350; ++i) {
      std::vector<ZipEntry> mutated = entries;
      ZipEntry& target = mutated[random() % mutated.size()];
      target.bytes = mutate_xml(target.bytes, random);
      // The label must be built before the erase below, which shifts the elements and would leave
      // the target reference naming another part or none.
      const std::string what = std::string(name) + " part " + target.name + " #" + std::to_string(i);
      if (random() % 4 == 0) {  // sometimes a second part as well
        // The second pick may hit the same part again, which then simply takes more damage.
        ZipEntry& other = mutated[random() % mutated.size()];
        other.bytes = mutate_xml(other.bytes, random);
      }
      if (random() % 10 == 0) mutated.erase(mutated.begin() + static_cast<long>(random() % mutated.size()));
      if (mutated.empty()) continue;
      expect_only_xlsx_errors(write_zip_bytes(mutated, ZipCompression::Store), what);
    }
  }
}

}  // namespace
}  // namespace ov::xlsx
