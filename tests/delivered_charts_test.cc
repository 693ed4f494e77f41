// The delivered dashboards' charts after a whole unattended run against the
// stand-in study (the demo's study: 12 centres, 1,820 patients): every
// series of every chart, on a worksheet or on a chart sheet, plots every
// record its table received, and no cache it keeps disagrees with that.
#include <filesystem>
#include <map>
#include <regex>

#include <gtest/gtest.h>

#include "platform/engine/excel_rules_check.h"
#include "platform/json/json_file.h"
#include "platform/xlsx/cell_ref.h"
#include "platform/xlsx/reader.h"
#include "platform/xlsx/xml_part.h"
#include "platform/xlsx/zip_package.h"
#include "program_runner.h"
#include "study_server_fixture.h"

namespace {

namespace fs = std::filesystem;
using ov::Json;

const char* kChartsPassword = "throwaway-charts-test";

// Every data-row range of the workbook's tables, by sheet.
struct TableRows {
  std::string name;
  ov::xlsx::CellRange data;  // header and totals rows left out
};

// Works out where each table's records lie. A table at A1:F21 with one header row and no totals
// row gives rows 2 to 21. A multimap is used because one sheet can hold several tables.
std::multimap<std::string, TableRows> table_rows(const ov::xlsx::Workbook& book) {
  std::multimap<std::string, TableRows> rows;
  for (const std::string& sheet : book.sheet_names()) {
    for (const auto& table : book.tables(sheet)) {
      auto range = ov::xlsx::parse_range_ref(table.ref);
      // A table whose reference cannot be parsed is left out, so a chart that plots it later fails
      // as covering no table.
      if (!range) continue;
      ov::xlsx::CellRange data = range->cells();
      data.top += table.header_row_count;
      data.bottom -= table.totals_row_count;
      rows.emplace(sheet, TableRows{table.name, data});
    }
  }
  return rows;
}

// One reference of a series: what it plots ("cat", "val", "xVal", "yVal"),
// the reference and the number of points its cache holds (-1: no cache).
struct SeriesReference {
  std::string role;
  std::string formula;
  // Kept apart from 0: with no cache there is nothing to disagree with the table, while a cache of
  // 0 points is a wrong count.
  int cached_points = -1;
};

// Returns one list per series, each holding the references found in it. It walks the whole chart
// tree, so the kind of chart around a series does not matter.
std::vector<std::vector<SeriesReference>> chart_series(const ov::xlsx::ZipPackage& zip, const std::string& part) {
  ov::xlsx::XmlPart chart(zip, part);
  std::vector<std::vector<SeriesReference>> all;
  // A std::function, because the lambda has to call itself by name to go down the tree.
  std::function<void(pugi::xml_node)> visit = [&](pugi::xml_node node) {
    for (pugi::xml_node child : node.children()) {
      if (child.type() != pugi::node_element) continue;
      // The name is compared without its namespace prefix, so "c:ser" counts as "ser". The walk
      // does not go below a series; its parts are read by name instead.
      if (ov::xlsx::local_name(child) != "ser") {
        visit(child);
        continue;
      }
      std::vector<SeriesReference> series;
      // Bar and line charts use cat and val, scatter charts xVal and yVal. A role the series lacks
      // gives an empty node, whose loop over children runs zero times.
      for (const char* role : {"cat", "val", "xVal", "yVal"}) {
        pugi::xml_node data = ov::xlsx::child_named(child, role);
        for (pugi::xml_node ref : data.children()) {
          pugi::xml_node formula = ov::xlsx::child_named(ref, "f");
          // Values written straight into the chart have no formula and refer to no cells, so there
          // is nothing to compare with a table.
          if (!formula) continue;
          SeriesReference reference{role, formula.text().get(), -1};
          for (const char* cache : {"numCache", "strCache"}) {
            if (pugi::xml_node found = ov::xlsx::child_named(ref, cache)) {
              // If the point count is missing, the lookup ends in an empty attribute and as_int
              // returns the -1 given to it, the same as no cache.
              reference.cached_points = ov::xlsx::child_named(found, "ptCount").attribute("val").as_int(-1);
            }
          }
          series.push_back(reference);
        }
      }
      // A series without any reference is added too, so that the test sees it as too short instead
      // of missing it.
      all.push_back(series);
    }
  };
  visit(chart.root());
  return all;
}

TEST(E2eDeliveredCharts, EverySeriesPlotsEveryRecordOfItsTable) {
  auto server_dir = ov::test::fresh_folder("charts_server");
  ov::test::StudyServerOptions options;
  options.password = kChartsPassword;
  // A fixed seed and size keep the study the same from run to run, which the centre count asserted
  // below relies on.
  options.seed = 1;
  options.size = 12;
  ov::test::StudyServer server(server_dir, options);
  auto dir = ov::test::prepare_run_folder("charts_run", server, kChartsPassword);
  // The mapping must be in place before the program starts, because it is part of what the run
  // reads.
  fs::copy_file(fs::path(OV_SOURCE_DIR) / "tools" / "demo" / "ov_org_center_mapping.xlsx", dir / "ov_org_center_mapping.xlsx");

  auto run = ov::test::run_program({OV_PROGRAM, "--no-input"}, dir, "");
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;

  const Json inclusions = ov::read_json_file(dir / "orvanel_inclusions.json");
  const Json organizations = ov::read_json_file(dir / "orvanel_organizations.json");
  ASSERT_EQ(organizations.size(), 12u);
  std::size_t included = 0, centres_with_patients = 0;
  // Comparing with true counts a real JSON true alone; a null or a text in that field does not
  // make the patient included.
  for (const Json& record : inclusions) included += record["Inclusion"]["Is_Included"] == true ? 1 : 0;
  for (const Json& centre : organizations) centres_with_patients += centre["patients_count"] > 0 ? 1 : 0;
  // Makes sure that the follow-up table is long. With a handful of rows, a chart range fixed at
  // some smaller length could cover it by chance.
  ASSERT_GT(included, 1000u);
  // What each table the charts read must have received.
  const std::map<std::string, std::size_t> expected_rows = {
      {"tbl_Centres", organizations.size()}, {"tbl_Centres_Suivi", centres_with_patients}, {"tbl_Suivi", included}};

  const Json summary = ov::read_json_file(dir / "ov_dashboard_run.json");
  ASSERT_EQ(summary["workbooks"]["created"].size(), 2u) << summary.dump();
  int charts = 0, chart_sheets = 0;
  for (const Json& created : summary["workbooks"]["created"]) {
    const std::string path = created.get<std::string>();
    SCOPED_TRACE(path);
    EXPECT_TRUE(ov::test::ExcelRulesCheck::violations(path).empty());
    ov::xlsx::Workbook book = ov::xlsx::Workbook::open(path);
    const auto tables = table_rows(book);
    // The workbook is opened a second time as a plain package, because the charts are read from
    // their XML parts while the tables come from the workbook model.
    ov::xlsx::ZipPackage zip = ov::xlsx::ZipPackage::open(path);
    for (const std::string& part : zip.entry_names()) {
      // Adds 1 for each chart sheet part and 0 for any other, the comparison's result being used
      // as a number.
      chart_sheets += part.rfind("xl/chartsheets/sheet", 0) == 0 && part.find("_rels") == std::string::npos;
      // The whole name must match, so relationship, style and colour parts beside the charts are
      // not counted as charts.
      if (!std::regex_match(part, std::regex("xl/charts/chart[0-9]+\\.xml"))) continue;
      ++charts;
      auto all_series = chart_series(zip, part);
      EXPECT_FALSE(all_series.empty()) << part;
      for (const auto& series : all_series) {
        EXPECT_GE(series.size(), 2u) << part << ": a series plots its categories and its values";
        for (const SeriesReference& reference : series) {
          auto range = ov::xlsx::parse_range_ref(reference.formula);
          ASSERT_TRUE(range) << part << " " << reference.formula;
          // The table whose data rows the reference runs over, first to last.
          std::string table;
          const ov::xlsx::CellRange cells = range->cells();
          for (auto [it, end] = tables.equal_range(range->sheet); it != end; ++it) {
            const ov::xlsx::CellRange& data = it->second.data;
            // The reference must lie within the table's columns and share its first and last data
            // row. For a table with data in rows 2 to 21, a reference to rows 2 to 20 is not
            // accepted, and the name stays empty.
            if (data.contains(cells) && cells.top == data.top && cells.bottom == data.bottom) table = it->second.name;
          }
          ASSERT_FALSE(table.empty()) << part << " " << reference.role << " " << reference.formula
                                      << " does not cover the data rows of a table";
          // Covering the table is not enough, since the table itself could have lost records, so
          // the height is also compared with the count taken from the JSON files. A table missing
          // from that map makes at() throw, which fails the test.
          EXPECT_EQ(static_cast<std::size_t>(range->height()), expected_rows.at(table)) << part << " " << reference.formula;
          if (reference.cached_points >= 0) {
            // A viewer may draw from the cache before it recalculates, so a cache left at an older
            // size would show fewer or more points than the table holds.
            EXPECT_EQ(reference.cached_points, range->height()) << part << " " << reference.formula;
          }
        }
      }
    }
  }
  // The totals run over both workbooks and are checked after the loop, because a chart lost from
  // the package would otherwise just not be visited.
  EXPECT_EQ(charts, 4) << "the monitoring dashboard's three charts and the extended one's chart sheet";
  EXPECT_EQ(chart_sheets, 1);
}

}  // namespace
