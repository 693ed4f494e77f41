// The delivered configuration: the committed files are what the generator
// makes, they load with the product's own loaders without a single error or
// warning, and together with the stand-in study's data they give clean
// inclusion records that the coherence check recounts exactly.
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dashboard/mapping/field_mapping.h"
#include "dashboard/mapping/mapping_config.h"
#include "excel_export/export_config.h"
#include "config_model.h"
#include "make_config.h"
#include "sheet_writer.h"
#include "platform/console/recording_console.h"
#include "platform/testing/log_capture.h"
#include "platform/testing/scratch_dir.h"
#include "platform/xlsx/reader.h"
#include "quality_checks/regression_rules.h"
#include "study_data.h"

namespace ov::make_config {
namespace {

namespace fs = std::filesystem;

// OV_SOURCE_DIR has to be defined by the build as the root of the source tree, because these tests
// read the workbooks in their source directories and compare them with what the generator makes
// now.
const fs::path kSource = OV_SOURCE_DIR;
const fs::path kConfig = kSource / "config";

// Every part of a zip package by name. libxlsxwriter stamps the zip entries
// with the time of writing, so packages are compared part by part.
std::map<std::string, std::string> parts_of(const fs::path& file) {
  // The package is opened read-only, so reading the committed files cannot change them. A file
  // that does not open ends in an exception, which fails the calling test with the file's name.
  int error = 0;
  zip_t* zip = zip_open(file.c_str(), ZIP_RDONLY, &error);
  if (!zip) throw std::runtime_error("cannot open " + file.string());
  std::map<std::string, std::string> parts;
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st);
    // The size is that of the uncompressed part, and zip_fread unpacks while reading, so two
    // packages compare equal by content whatever their compression. The part is read in one call,
    // and a count other than the full size is treated as an error rather than compared as a
    // shorter part.
    std::string bytes(st.size, '\0');
    zip_file_t* f = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
    if (!f || zip_fread(f, bytes.data(), st.size) != static_cast<zip_int64_t>(st.size)) {
      zip_close(zip);
      throw std::runtime_error("cannot read " + std::string(st.name) + " in " + file.string());
    }
    zip_fclose(f);
    // The map sorts the parts by name, so the order of the entries inside the package plays no
    // role in a comparison.
    parts[st.name] = bytes;
  }
  zip_close(zip);
  return parts;
}

using test::LogCapture;

// Runs the generator into a scratch directory and compares each result with its committed
// counterpart. A change to the generator or its tables therefore fails here until the regenerated
// workbooks are committed with it.
TEST(MakeConfig, CommittedFilesAreWhatTheGeneratorMakes) {
  test::ScratchDir out;
  write_all((out.path() / "config").string(), (out.path() / "demo").string());
  const std::vector<std::pair<fs::path, fs::path>> pairs = {
      {kConfig / kConfigWorkbook, out.path() / "config" / kConfigWorkbook},
      {kConfig / kExtendedTemplate, out.path() / "config" / kExtendedTemplate},
      {kConfig / kMonitoringTemplate, out.path() / "config" / kMonitoringTemplate},
      {kSource / "tools/demo" / kCenterMapping, out.path() / "demo" / kCenterMapping},
  };
  for (const auto& [committed, generated] : pairs) {
    SCOPED_TRACE(committed.string());
    const auto expected = parts_of(generated);
    const auto actual = parts_of(committed);
    // The names are compared before the contents. A part present on one side alone is then
    // reported as a difference of lists, and the assertion leaves the test before actual.at(name)
    // could throw for a missing part.
    std::vector<std::string> names_expected, names_actual;
    for (const auto& [name, _] : expected) names_expected.push_back(name);
    for (const auto& [name, _] : actual) names_actual.push_back(name);
    ASSERT_EQ(names_actual, names_expected) << "run `make config` and commit the result";
    // The equality is taken inside EXPECT_TRUE, so a failure prints the part's name and not two
    // whole XML documents.
    for (const auto& [name, bytes] : expected)
      EXPECT_TRUE(actual.at(name) == bytes) << name << " differs: run `make config` and commit the result";
  }
}

// What a user sees of the templates: every target's header row names its
// columns, and every data sheet prints one page wide with its title and
// headers on each page.
TEST(MakeConfig, TemplatesShowTheirHeadersAndPrintOnePageWide) {
  struct Target {
    fs::path file;
    ExportTable table;
  };
  const Target targets[] = {
      {kConfig / kExtendedTemplate, extended_inclusions()},     {kConfig / kExtendedTemplate, extended_centres()},
      {kConfig / kMonitoringTemplate, monitoring_follow_up()}, {kConfig / kMonitoringTemplate, monitoring_pre_inclusions()},
      {kConfig / kMonitoringTemplate, monitoring_centres()},
  };
  for (const Target& target : targets) {
    SCOPED_TRACE(target.table.sheet);
    const auto workbook = xlsx::Workbook::open(target.file.string());
    const auto sheet = workbook.read_sheet(target.table.sheet, xlsx::ReadMode::Values);
    // The reader counts rows and columns from 1, as header_row does, hence the + 1 on the column
    // index.
    for (std::size_t c = 0; c < target.table.columns.size(); ++c) {
      EXPECT_EQ(sheet.at(target.table.header_row, static_cast<int>(c) + 1).text, target.table.columns[c].header);
    }
    const auto names = workbook.sheet_names();
    // libxlsxwriter numbers the worksheet parts in the order the sheets were added, so a sheet's
    // position gives its part: the third sheet has index 2 and is xl/worksheets/sheet3.xml. This
    // holds because the chart sheet of the extended template comes after the worksheets.
    const auto index = std::find(names.begin(), names.end(), target.table.sheet) - names.begin();
    const std::string xml = parts_of(target.file).at("xl/worksheets/sheet" + std::to_string(index + 1) + ".xml");
    // The three patterns together mean landscape, one page wide and as many pages high as needed,
    // since a fitToHeight of 0 sets no limit. The width is not looked for because 1 is the
    // format's default.
    EXPECT_THAT(xml, ::testing::HasSubstr("<pageSetUpPr fitToPage=\"1\"/>"));
    EXPECT_THAT(xml, ::testing::ContainsRegex("<pageSetup [^>]*orientation=\"landscape\""));
    EXPECT_THAT(xml, ::testing::ContainsRegex("<pageSetup [^>]*fitToHeight=\"0\""));
  }
}

// Texts go into the workbooks exactly: one that looks like an escape is
// protected, and DEL stays as it is.
TEST(MakeConfig, CellTextsReadBackAsWritten) {
  test::ScratchDir out;
  const std::string file = (out.path() / "texts.xlsx").string();
  lxw_workbook* wb = workbook_new(file.c_str());
  lxw_worksheet* ws = workbook_add_worksheet(wb, "Texts");
  // Read without protection, _x0041_ would come back as the letter A, and an XML parser would turn
  // the carriage return and line feed into a single line feed.
  const std::vector<std::string> texts = {"_x0041_", "DEL\x7F", "a\x01b", "line\r\nnext"};
  for (std::size_t i = 0; i < texts.size(); ++i) write_cell(ws, static_cast<int>(i), 0, text(texts[i]));
  // libxlsxwriter writes the file when the workbook is closed, so the close has to succeed before
  // the file is opened for reading.
  check(workbook_close(wb), "save");
  const auto sheet = xlsx::Workbook::open(file).read_sheet("Texts", xlsx::ReadMode::Values);
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(sheet.at(static_cast<int>(i) + 1, 1).text, texts[i]);
}

// Gathers the lines styled as warning or critical, and also those carrying the warning sign in
// another style, so a message counts as a complaint whichever way it was marked.
std::vector<std::string> complaints(const console::RecordingConsole& console) {
  std::vector<std::string> out;
  for (const auto& line : console.lines())
    if (line.style == console::Style::Warning || line.style == console::Style::Critical || line.text.find("⚠") != std::string::npos)
      out.push_back(line.text);
  return out;
}

TEST(MakeConfig, DeliveredConfigurationLoadsWithoutErrorOrWarning) {
  // The log capture and the console exist before the first loader runs and are examined after the
  // last one, so the final checks cover the messages of every step between.
  LogCapture log_capture;
  console::RecordingConsole console;
  const auto fields = read_inclusions_mapping_config(console, kConfig.string());
  const auto organizations = read_organizations_mapping_config(console, kConfig.string());
  EXPECT_GE(fields.size(), 60u);
  EXPECT_LE(fields.size(), 120u);
  EXPECT_EQ(organizations.size(), 9u);
  EXPECT_TRUE(console.has_line("Loaded " + std::to_string(fields.size()) + " fields from inclusions mapping configuration."));

  const auto workbook = xlsx::Workbook::open((kConfig / kConfigWorkbook).string());
  const auto rules = quality_checks::parse_regression_rules(
      workbook.read_sheet("Regression_Check", xlsx::ReadMode::Stored), console);
  // An empty rule list would let the loop below pass without checking anything, so it stops the
  // test here.
  ASSERT_FALSE(rules.empty());
  for (const auto& rule : rules) EXPECT_FALSE(rule.config_error) << rule.line_label;
  int structure = 0;
  // The comparison adds 1 for a rule of the Structure block and 0 for another.
  for (const auto& rule : rules) structure += rule.bloc_title == "Structure";
  EXPECT_EQ(structure, 4);

  const auto loaded = excel_export::load_excel_export_config_from(kConfig.string());
  EXPECT_EQ(loaded.verdict, excel_export::ConfigVerdict::Usable) << ::testing::PrintToString(loaded.error_messages);
  // Both parts of the loaded configuration are dereferenced from here on, so their absence ends
  // the test at this point.
  ASSERT_TRUE(loaded.workbooks && loaded.sheets);
  EXPECT_EQ(loaded.workbooks->size(), 2u);
  // The export configuration is validated against the fields and organizations read above, which
  // ties the sheets of the workbook to one another.
  const auto validated = excel_export::validate_excel_config_in(
      kConfig.string(), excel_export::ExportConfig{loaded.workbooks, loaded.sheets}, inclusions_mapping_rows(fields),
      organizations);
  EXPECT_EQ(validated.verdict, excel_export::ConfigVerdict::Usable);
  EXPECT_THAT(validated.messages, ::testing::IsEmpty());

  EXPECT_THAT(complaints(console), ::testing::IsEmpty());
  EXPECT_THAT(log_capture.file_text(), ::testing::Not(::testing::HasSubstr("WARNING")));
  EXPECT_THAT(log_capture.file_text(), ::testing::Not(::testing::HasSubstr("CRITICAL")));
}

// The questionnaires map the collection builds from the service's list.
Json questionnaires_map(const Json& items) {
  // The result is keyed by questionnaire id. An entry whose id is not a string is skipped, a
  // repeated id replaces the earlier entry, and answers that are not an object become an empty
  // one.
  Json map = Json::object();
  for (const Json& item : items) {
    const Json& q = item["questionnaire"];
    if (!q["id"].is_string()) continue;
    map[q["id"].get<std::string>()] = Json{{"questionnaire", {{"id", q["id"]}, {"name", q["name"]}, {"category", q["category"]}}},
                                           {"answers", item["answers"].is_object() ? item["answers"] : Json::object()}};
  }
  return map;
}

// Walks nested objects depth first and appends the strings it meets. Numbers, booleans and nulls
// add nothing, and arrays are not entered.
void collect_texts(const Json& value, std::vector<std::string>& out) {
  if (value.is_string()) out.push_back(value.get<std::string>());
  if (value.is_object())
    for (const auto& [_, v] : value.items()) collect_texts(v, out);
}

// The stand-in study mapped with the delivered configuration, patient by
// patient as the collection does it: no marker values, French dates, and
// statuses that recount the service's counters.
TEST(MakeConfig, StudyDataMapsToCleanRecords) {
  LogCapture log_capture;
  console::RecordingConsole console;
  const auto fields = read_inclusions_mapping_config(console, kConfig.string());
  const CompiledMapping mapping = compile_mapping(fields);
  const study::Study s = study::generate_study({.seed = 5, .size = 6});
  const std::regex french_date(R"(\d\d/\d\d/\d{4})");
  // Counts results under keys made of the field name and its JSON form, so texts keep their
  // quotes: Has_Tube=true, but M3_Status="N/A".
  std::map<std::string, int> seen_values;
  for (const study::Organization& o : s.organizations) {
    study::Counters recounted;
    for (std::size_t index : o.patients) {
      const study::Patient& p = s.patients[index];
      Json inclusion = study::inclusion_json(s, p);
      // The organization and centre fields are added to the inclusion before it is mapped.
      inclusion["organization_id"] = o.id;
      inclusion["organization_name"] = o.name;
      inclusion["center_name"] = "Centre " + o.code;
      const Json record = study::record_response_json(s, p);
      // The pointer refers into record, which has to stay alive while it is used. It remains null
      // for a patient without research data.
      const Json* tube = nullptr;
      if (record["record"].contains("clinicResearchData") && !record["record"]["clinicResearchData"].empty())
        tube = &record["record"]["clinicResearchData"][0]["requestMetaData"]["tubeId"];
      Json request;
      // A laboratory request is passed on when the tube id is a text and the study knows a patient
      // for it. Otherwise the mapping gets a null request, which is what produces the log lines
      // accepted at the end of the test.
      const bool has_request = tube && tube->is_string() && s.find_patient_by_tube(tube->get<std::string>());
      if (has_request) request = study::laboratory_request_json(s, p);
      const Json blocked = record["record"].contains("protocol_inclusions")
                               ? record["record"]["protocol_inclusions"][0]["blockedQcmVersions"]
                               : Json();
      const Json questionnaires = questionnaires_map(study::questionnaires_response_json(s, p, blocked));
      Json out = Json::object();
      process_inclusions_mapping(out, inclusion, &record, has_request ? &request : nullptr, &questionnaires, nullptr, mapping);

      std::vector<std::string> texts;
      collect_texts(out, texts);
      for (const std::string& t : texts) EXPECT_FALSE(t.starts_with("$$$$")) << p.pseudo << ": " << t;
      const Json& date = out["Inclusion"]["Inclusion_Date"];
      // The date format is required of patients with the status Included; the other statuses are
      // not held to it.
      if (p.status == study::InclusionStatus::Included) {
        EXPECT_TRUE(std::regex_match(date.get<std::string>(), french_date)) << date;
      }
      for (const char* f : {"Has_Tube", "Abnormal_Result", "M3_Status", "Randomization_Arm", "Lab_Alert", "Data_Alert"})
        for (const auto& [group, values] : out.items())
          if (values.contains(f)) ++seen_values[std::string(f) + "=" + values[f].dump()];

      // The suffix is tested first because a terminated patient keeps the original status in
      // front: "INCLUSE - AP" would otherwise count as included. The other two tests cannot be
      // confused, since "PRÉ-INCLUSE" does not start with "INCLUSE".
      const std::string status = out["Inclusion"]["Inclusion_Status"].get<std::string>();
      ++recounted.total;
      if (status.ends_with(" - AP")) ++recounted.prematurely_terminated;
      else if (status.starts_with("PRÉ-INCLUSE")) ++recounted.pre_included;
      else if (status.starts_with("INCLUSE")) ++recounted.included;
      else ++recounted.not_included;
    }
    // The counters are compared per organization, so a surplus in one cannot hide a shortfall in
    // another.
    EXPECT_EQ(recounted, o.reported) << o.name;
  }
  // The data exercises both sides of the conditions and calculated fields.
  for (const char* expected : {"Has_Tube=true", "Has_Tube=false", "Abnormal_Result=true", "Abnormal_Result=false",
                               "M3_Status=\"Réalisée\"", "M3_Status=\"À venir\"", "M3_Status=\"N/A\"",
                               "Randomization_Arm=\"Bras B (expérimental)\"", "Lab_Alert=true", "Data_Alert=false"})
    EXPECT_GT(seen_values[expected], 0) << expected;
  // Only the tubes the laboratory does not know leave a trace in the log.
  std::istringstream lines(log_capture.file_text());
  // An empty log passes; a line with any other message fails and is shown.
  for (std::string line; std::getline(lines, line);)
    EXPECT_THAT(line, ::testing::HasSubstr("No 'request' data source found")) << line;
}

}  // namespace
}  // namespace ov::make_config
