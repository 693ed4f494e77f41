// Test helper: writes a small .xlsx workbook (inline-string and number
// cells, formulas) with libzip, so that the collection's tests can build the
// centre-mapping workbooks they need.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <zip.h>

namespace ov::test {

// A cell: text, number, or a formula ("=..." given as Formula).
struct Formula {
  // Kept in a type of its own so that the variant can tell a formula from a plain text cell.
  std::string text;  // without the leading "="
};
using TestCell = std::variant<std::monostate, std::string, double, Formula>;
using TestRow = std::vector<TestCell>;

// Position decides the address: rows[1][2] becomes cell C2. A monostate cell writes nothing but
// still takes up its column, which is how a gap is made.
struct TestSheet {
  std::string name;
  std::vector<TestRow> rows;
};

// The result is used both as element content and inside double-quoted attributes, hence the
// escaped double quote. Single quotes and UTF-8 bytes pass through as they are.
inline std::string xml_escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

inline std::string column_letters(std::size_t index) {
  std::string letters;
  // Column letters have no zero digit, so each step works on n - 1. Index 0 gives "A" and 25 gives
  // "Z"; for 26, n is 27, which yields "A", then n becomes 1 and yields another, making "AA".
  for (std::size_t n = index + 1; n > 0; n = (n - 1) / 26) letters.insert(letters.begin(), char('A' + (n - 1) % 26));
  return letters;
}

inline std::string sheet_xml(const TestSheet& sheet) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
  for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
    xml += "<row r=\"" + std::to_string(r + 1) + "\">";
    for (std::size_t c = 0; c < sheet.rows[r].size(); ++c) {
      // Rows are numbered from 1 in the sheet, from 0 in the vector.
      std::string ref = column_letters(c) + std::to_string(r + 1);
      const TestCell& cell = sheet.rows[r][c];
      if (auto* text = std::get_if<std::string>(&cell)) {
        // Inline strings spare the workbook a shared-strings part. The preserve attribute keeps
        // leading and trailing spaces, which matters when a test checks trimming or exact text.
        xml += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" + xml_escape(*text) +
               "</t></is></c>";
      } else if (auto* number = std::get_if<double>(&cell)) {
        // std::to_string writes six decimals: 12 becomes 12.000000, and a value such as 0.0000001
        // is lost as 0.000000.
        xml += "<c r=\"" + ref + "\"><v>" + std::to_string(*number) + "</v></c>";
      } else if (auto* formula = std::get_if<Formula>(&cell)) {
        // Nothing evaluates the formula. The stored result is the text "computed" for every
        // formula, so a reader of cached values gets that word.
        xml += "<c r=\"" + ref + "\" t=\"str\"><f>" + xml_escape(formula->text) + "</f><v>computed</v></c>";
      }
    }
    xml += "</row>";
  }
  return xml + "</sheetData></worksheet>";
}

inline void write_test_workbook(const std::filesystem::path& path, const std::vector<TestSheet>& sheets) {
  // Pairs of path inside the archive and content. The strings must stay alive and unchanged until
  // zip_close, because libzip is given pointers to them and not copies.
  std::vector<std::pair<std::string, std::string>> parts;
  std::string types =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
  std::string workbook =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>";
  std::string relationships =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    // One number ties a sheet together: for the first, sheet1.xml in the content types and
    // relationships, and rId1 in both the workbook and its relationships. If these disagree, a
    // reader cannot find the sheet.
    std::string n = std::to_string(i + 1);
    types += "<Override PartName=\"/xl/worksheets/sheet" + n +
             ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
    workbook += "<sheet name=\"" + xml_escape(sheets[i].name) + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    relationships += "<Relationship Id=\"rId" + n +
                     "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                     "Target=\"worksheets/sheet" + n + ".xml\"/>";
    parts.emplace_back("xl/worksheets/sheet" + n + ".xml", sheet_xml(sheets[i]));
  }
  // The three indexes gain an entry per sheet in the loop, so they can only be closed and added
  // here.
  parts.emplace_back("[Content_Types].xml", types + "</Types>");
  parts.emplace_back("xl/workbook.xml", workbook + "</sheets></workbook>");
  parts.emplace_back("xl/_rels/workbook.xml.rels", relationships + "</Relationships>");
  // The package's entry point: a reader follows this relationship to find the workbook part.
  parts.emplace_back("_rels/.rels",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                     "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                     "<Relationship Id=\"rId1\" "
                     "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                     "Target=\"xl/workbook.xml\"/></Relationships>");

  int error = 0;
  // Truncation discards an existing file at this path, so no sheets from an earlier workbook
  // remain.
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("cannot create test workbook " + path.string());
  for (auto& [name, content] : parts) {
    // The final 0 tells libzip not to free the buffer, which `parts` owns.
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE);
  }
  // The contents are read and the file written only at this point, so a write failure such as an
  // unwritable folder shows up here and not in the loop.
  if (zip_close(archive) != 0) throw std::runtime_error("cannot write test workbook " + path.string());
}

}  // namespace ov::test
