// Helpers shared by the quality-check tests: a temporary working folder,
// configuration workbooks written with libxlsxwriter, sheets built in memory
// and styled renderings of recorded console lines.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/console/recording_console.h"
#include "platform/json/value.h"
#include "platform/testing/scratch_dir.h"
#include "platform/testing/xlsx_builder.h"
#include "platform/xlsx/reader.h"

namespace ov::test {

namespace fs = std::filesystem;

// Runs the test inside a fresh temporary folder and returns to the previous
// folder afterwards.
using WorkingFolder = ScratchWorkingDir;

inline void write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Writes config/Orvanel_Dashboard_Config.xlsx in the working folder with
// one sheet of the given name.
inline void write_config_workbook(const Rows& rows, const std::string& sheet_name = "Regression_Check") {
  fs::create_directories("config");
  XlsxBuilder("config/Orvanel_Dashboard_Config.xlsx").rows(sheet_name, rows).close();
}

// The same rows as the reader gives them when reading as stored.
inline xlsx::SheetData sheet_of(const Rows& rows) {
  xlsx::SheetData sheet;
  sheet.name = "Regression_Check";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    xlsx::SheetRow cells{static_cast<int>(r) + 1, {}};
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      const Json& v = rows[r][c];
      xlsx::Cell cell;
      if (v.is_string()) {
        cell.type = xlsx::CellType::Text;
        cell.text = v.get<std::string>();
        cell.is_formula = !cell.text.empty() && cell.text[0] == '=';
      } else if (v.is_boolean()) {
        cell.type = xlsx::CellType::Boolean;
        cell.boolean = v.get<bool>();
      } else if (v.is_number_float()) {
        cell.type = xlsx::CellType::Fraction;
        cell.number = v.get<double>();
      } else if (v.is_number()) {
        cell.type = xlsx::CellType::Whole;
        cell.whole = v.get<std::int64_t>();
      } else {
        continue;  // an empty cell: the reader gives none
      }
      sheet.max_col = std::max(sheet.max_col, static_cast<int>(c) + 1);
      cells.cells.push_back({static_cast<int>(c) + 1, std::move(cell)});
    }
    if (cells.cells.empty()) continue;
    sheet.max_row = cells.number;
    sheet.rows.push_back(std::move(cells));
  }
  return sheet;
}

inline const char* style_tag(console::Style s) {
  switch (s) {
    case console::Style::Plain: return "";
    case console::Style::Critical: return "critical";
    case console::Style::Warning: return "warning";
    case console::Style::Success: return "success";
    case console::Style::Banner: return "banner";
    case console::Style::Dim: return "dim";
    case console::Style::Bold: return "bold";
    case console::Style::Red: return "red";
    case console::Style::Green: return "green";
    case console::Style::Yellow: return "yellow";
    case console::Style::Cyan: return "cyan";
    case console::Style::BoldGreen: return "bold-green";
    case console::Style::BoldYellow: return "bold-yellow";
  }
  return "?";
}

// Every line with its styled pieces marked: "<red>text</red>".
inline std::string styled_output(const console::RecordingConsole& c) {
  std::string out;
  for (const auto& line : c.lines()) {
    for (const auto& span : line.spans) {
      std::string tag = style_tag(span.style);
      out += tag.empty() ? span.text : "<" + tag + ">" + span.text + "</" + tag + ">";
    }
    out += "\n";
  }
  return out;
}

}  // namespace ov::test
