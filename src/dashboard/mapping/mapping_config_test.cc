/*
 * Checks the configuration loaders end to end: small workbooks are written to a scratch folder,
 * read back, and the resulting definitions, rows, errors and console lines are compared with exact
 * values. The loaders take only the folder and look for a fixed file name in it, so a test writes
 * its workbook first and then passes the folder. A recording console stands in for the screen,
 * which lets message text and style be checked together. Where many inputs share one rule, a table
 * of cases drives the same write, load and compare steps. Field name cleaning is called directly,
 * without a workbook.
 */
#include "dashboard/mapping/mapping_config.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/console/recording_console.h"
#include "platform/testing/log_capture.h"
#include "platform/testing/scratch_dir.h"
#include "platform/testing/xlsx_builder.h"
#include "platform/xlsx/xlsx_error.h"

namespace ov {
namespace {

using console::RecordingConsole;
using console::Style;

// A test cell: null for nothing, a text, a number or a boolean.
using TestCell = Json;
using TestRow = std::vector<TestCell>;
// The first entry of `rows` is the header, which makes it row 1 of the sheet; the first data row
// is therefore row 2 in the error messages.
struct TestSheet {
  std::string name;
  std::vector<TestRow> rows;
};

const TestCell _{};  // an empty cell

// GoogleTest builds a new fixture object for each test, so a workbook written by one test is not
// seen by another. Within one test the folder stays the same, and a second write puts a new
// workbook at the same path.
class MappingConfig : public ::testing::Test {
 protected:
  std::string folder() const { return scratch_.path().string(); }
  std::string workbook() const { return scratch_.file("Orvanel_Dashboard_Config.xlsx").string(); }

  // Writes the whole workbook in one go. A test that needs both sheets must pass them in the same
  // call, because a later call replaces the file instead of adding a sheet to it.
  void write_workbook(const std::vector<TestSheet>& sheets) const {
    test::XlsxBuilder book(workbook());
    for (const TestSheet& sheet : sheets) book.rows(sheet.name, sheet.rows);
    book.close();
  }

  // The Inclusions_Mapping header and the given rows.
  void write_inclusions(const std::vector<TestRow>& rows) const {
    // Data rows may be shorter than this header. A row of five cells stops at field_path, and its
    // condition, labels and template then read as empty, which many cases below use to stay short.
    std::vector<TestRow> all = {{"field_name", "field_group", "source_name", "source_id", "field_path",
                                 "field_condition", "true_if_any", "value_labels", "field_template", "Inclusions"}};
    all.insert(all.end(), rows.begin(), rows.end());
    write_workbook({{"Inclusions_Mapping", all}});
  }

  // Expects the inclusions loader to fail with `message`, shown in bold red.
  void expect_inclusions_failure(const std::string& message) const {
    // The console is new for each call, so the check for exactly one line holds even when a test
    // calls this helper in a loop.
    RecordingConsole console;
    try {
      read_inclusions_mapping_config(console, folder());
      // Reached only when the load succeeds. An exception of another type is not caught here and
      // fails the test through GoogleTest.
      ADD_FAILURE() << "no error; expected: " << message;
    } catch (const ConfigurationError& error) {
      EXPECT_EQ(error.what(), message);
    }
    // Must be fatal: the next two lines index the first console line, which would be out of bounds
    // if nothing was printed.
    ASSERT_EQ(console.lines().size(), 1u) << console.output();
    EXPECT_EQ(console.lines()[0].text, message);
    EXPECT_EQ(console.lines()[0].style, Style::Critical);
  }

  test::ScratchDir scratch_;
};

// Makes a text cell explicitly. An empty text made this way differs from `_`, which is null, and
// the loader is tested with both.
TestCell text(const char* t) { return std::string(t); }

TEST_F(MappingConfig, ReadsFieldDefinitionsInSheetOrder) {
  // Four rows, three definitions: the third is dropped for its source name, so its field_path,
  // which is not JSON, raises no error.
  write_inclusions({
      {"Age (years)", "Patient", "Record", "record", "[\"age\"]", _, _, _, "$value y", 3.0},
      {"Status", "Inclusion", "Questionnaire", "q_name=Inclusion Form", "[\"answers\", \"status\"]", "\"Age\"",
       "[\"yes\", 1]", "[{\"value\": 1, \"text\": {\"fr\": \"Oui\"}}]", _, _},
      {"Skipped", "X", "Not Specified", "record", "not json", _, _, _, _, _},
      {"Score", "Calc", "Calculated", "sum_values", "[\"a\", \"b\"]", _, _, _, _, 0.0},
  });
  RecordingConsole console;
  auto definitions = read_inclusions_mapping_config(console, folder());
  ASSERT_EQ(definitions.size(), 3u);
  // The dump pins the key order as well as the values: sheet columns first, in header order, then
  // source_type and source_value. It also shows field_path decoded to an array, the empty cells
  // kept as null, and the number 3.0 written as 3.
  EXPECT_EQ(definitions[0].sheet_row.dump(),
            R"({"field_name":"Age","field_group":"Patient","source_name":"Record","source_id":"record",)"
            R"("field_path":["age"],"field_condition":null,"true_if_any":null,"value_labels":null,)"
            R"("field_template":"$value y","Inclusions":3,"source_type":"record","source_value":null})");
  EXPECT_EQ(definitions[0].name, "Age");
  EXPECT_EQ(definitions[0].group, "Patient");
  EXPECT_EQ(definitions[0].source, FieldSource::Record);
  EXPECT_EQ(definitions[0].path, ValuePath{"age"});
  EXPECT_EQ(definitions[0].field_template, "$value y");
  EXPECT_EQ(definitions[1].condition.kind, FieldCondition::Kind::Field);
  // The cell holds a JSON string, quotes included, and decodes to the bare name Age. A cell
  // holding Age without quotes is an error, as the row error cases show.
  EXPECT_EQ(definitions[1].condition.field, "Age");
  EXPECT_EQ(definitions[1].true_if_any, Json::parse(R"(["yes", 1])"));
  EXPECT_EQ((*definitions[1].value_labels)[0]["text"]["fr"], Json("Oui"));
  EXPECT_EQ(definitions[1].source, FieldSource::Questionnaire);
  EXPECT_EQ(definitions[1].questionnaire_key, QuestionnaireKey::Name);
  EXPECT_EQ(definitions[1].source_type, "q_name");
  EXPECT_EQ(definitions[1].source_value, "Inclusion Form");
  EXPECT_EQ(definitions[1].path, (ValuePath{"answers", "status"}));
  EXPECT_TRUE(definitions[1].sheet_row["Inclusions"].is_null());
  EXPECT_EQ(definitions[2].name, "Score");
  EXPECT_EQ(definitions[2].source, FieldSource::Calculated);
  // Being calculated comes from source_name, while source_type is derived from source_id alone.
  // "sum_values" matches no prefix or keyword, so the type is null and the whole text becomes the
  // value.
  EXPECT_TRUE(definitions[2].sheet_row["source_type"].is_null());
  EXPECT_EQ(definitions[2].sheet_row["source_value"], Json("sum_values"));
  // An unknown function does not stop the load. The definition carries the error text as a fixed
  // result, so the field shows it in place of a value.
  EXPECT_EQ(definitions[2].function.kind, CustomFunctionKind::FixedResult);
  EXPECT_EQ(definitions[2].function.fixed_result, Json("$$$$ Unknown Custom Function: sum_values"));
  EXPECT_EQ(console.texts(), std::vector<std::string>{"Loaded 3 fields from inclusions mapping configuration."});
  EXPECT_EQ(console.lines()[0].style, Style::Success);
}

TEST_F(MappingConfig, ParsesSourceIdByPrefixAndKeyword) {
  // `type` and `value` are the expected sheet_row entries, where null means not set. `key` matters
  // only for questionnaire sources and is not compared for the others.
  struct Case {
    TestCell source_id;
    Json type, value;
    FieldSource source;
    QuestionnaireKey key = QuestionnaireKey::Id;
  };
  using enum FieldSource;
  // Matching is exact: letter case, a trailing space or a missing "=" all lead to no source, with
  // the text kept as the value. After a prefix the rest is taken untrimmed, so " Form " keeps its
  // spaces and "q_id=" gives an empty value. An empty or numeric cell leaves both type and value
  // null.
  const Case cases[] = {
      {text("q_id=abc-123"), "q_id", "abc-123", Questionnaire, QuestionnaireKey::Id},
      {text("q_name= Form "), "q_name", " Form ", Questionnaire, QuestionnaireKey::Name},
      {text("q_category=Follow-up"), "q_category", "Follow-up", Questionnaire, QuestionnaireKey::Category},
      {text("q_id="), "q_id", "", Questionnaire, QuestionnaireKey::Id},
      {text("record"), "record", nullptr, Record},
      {text("inclusion"), "inclusion", nullptr, Inclusion},
      {text("request"), "request", nullptr, Request},
      {text("6_month_visit"), "6_month_visit", nullptr, SixMonthVisit},
      {text("Q_ID=abc"), nullptr, "Q_ID=abc", None},
      {text("q_id"), nullptr, "q_id", None},
      {text("record "), nullptr, "record ", None},
      {text("Record"), nullptr, "Record", None},
      {_, nullptr, nullptr, None},
      {12.0, nullptr, nullptr, None},
  };
  std::vector<TestRow> rows;
  // Every row gets a name and a valid path, so only source_id varies and no row fails a mandatory
  // check.
  for (const Case& c : cases) rows.push_back({"F", "G", "S", c.source_id, "[\"x\"]"});
  write_inclusions(rows);
  RecordingConsole console;
  auto definitions = read_inclusions_mapping_config(console, folder());
  // Results are matched to cases by index, so a dropped row would shift every later comparison;
  // the fatal check stops the test before that.
  ASSERT_EQ(definitions.size(), std::size(cases));
  for (std::size_t i = 0; i < definitions.size(); ++i) {
    const FieldDefinition& definition = definitions[i];
    const Case& c = cases[i];
    EXPECT_EQ(definition.sheet_row["source_type"], c.type) << "row " << i + 2;
    EXPECT_EQ(definition.sheet_row["source_value"], c.value) << "row " << i + 2;
    EXPECT_EQ(definition.source, c.source) << "row " << i + 2;
    // The two forms differ when there is no source: the sheet row holds null, while the typed
    // member holds the text "None".
    EXPECT_EQ(definition.source_type, c.type.is_null() ? "None" : c.type.get<std::string>()) << "row " << i + 2;
    if (c.source == Questionnaire) {
      EXPECT_EQ(definition.questionnaire_key, c.key) << "row " << i + 2;
      EXPECT_EQ(definition.source_value, c.value.get<std::string>()) << "row " << i + 2;
    }
  }
}

// A calculated field takes its function from source_id whatever source type
// that text also names, and its arguments from field_path.
TEST_F(MappingConfig, CalculatedFieldsParseTheirFunction) {
  // In the first row the path array is an argument list: operator, tested field, then the two
  // results. In the second, "record" is a source keyword elsewhere but is looked up here as a
  // function name. The third passes two arguments to a function that takes one.
  write_inclusions({
      {"Copy", "G", "Calculated", "if_then_else", "[\"is_true\", \"A\", \"$yes\", \"$no\"]"},
      {"Odd", "G", "Calculated", "record", "[\"x\"]"},
      {"Short", "G", "Calculated", "extract_parentheses_content", "[\"a\", \"b\"]"},
  });
  RecordingConsole console;
  auto definitions = read_inclusions_mapping_config(console, folder());
  ASSERT_EQ(definitions.size(), 3u);
  EXPECT_EQ(definitions[0].source, FieldSource::Calculated);
  EXPECT_EQ(definitions[0].function.kind, CustomFunctionKind::IfThenElse);
  EXPECT_EQ(definitions[0].function.op, IfOperator::IsTrue);
  ASSERT_EQ(definitions[0].function.tested.size(), 1u);
  EXPECT_EQ(definitions[0].function.tested[0].ref.name, "A");
  EXPECT_EQ(definitions[1].source, FieldSource::Calculated);
  EXPECT_EQ(definitions[1].function.fixed_result, Json("$$$$ Unknown Custom Function: record"));
  EXPECT_EQ(definitions[2].function.fixed_result,
            Json("$$$$ Argument Error: extract_parentheses_content requires 1 argument"));
}

TEST_F(MappingConfig, JsonColumnsTreatZeroAndFalseAsEmpty) {
  // Three different empty values, 0, false and an empty text, go into the JSON columns and count
  // as not set. Other non-text values, such as 3 or true, are errors.
  write_inclusions({{"F", "G", "S", "record", "[\"x\"]", 0.0, false, text(""), _}});
  RecordingConsole console;
  auto definitions = read_inclusions_mapping_config(console, folder());
  ASSERT_EQ(definitions.size(), 1u);
  EXPECT_TRUE(definitions[0].sheet_row["field_condition"].is_null());
  EXPECT_TRUE(definitions[0].sheet_row["true_if_any"].is_null());
  EXPECT_TRUE(definitions[0].sheet_row["value_labels"].is_null());
  EXPECT_EQ(definitions[0].condition.kind, FieldCondition::Kind::None);
  EXPECT_FALSE(definitions[0].true_if_any);
  EXPECT_FALSE(definitions[0].value_labels);
}

TEST_F(MappingConfig, RowErrorsStopTheLoadWithTheirMessage) {
  struct Case {
    const char* what;
    std::vector<TestRow> rows;
    std::string message;
  };
  // Placed before a bad row, it moves the expected row number from 2 to 3, which shows that the
  // message counts sheet rows and not failures.
  const TestRow good = {"Good", "G", "S", "record", "[\"x\"]"};
  // The cases also fix the order and limits of the checks. A broken path is reported before a
  // broken condition in the same row. Two spaces are not an empty cell, so they fail as JSON. A
  // path that decodes to an empty or zero value, such as [], "", null, 0 or {}, gets the same
  // message as a missing one.
  const Case cases[] = {
      {"empty row inside the used area", {good, {}, good},
       "Error in config file, row 3: 'field_name' is mandatory."},
      {"field_name missing", {{_, "G", "S", "record", "[\"x\"]"}},
       "Error in config file, row 2: 'field_name' is mandatory."},
      {"field_name not a text", {{5.0, "G", "S", "record", "[\"x\"]"}},
       "Error in config file, row 2: 'field_name' is mandatory."},
      {"number in a JSON column", {good, {"F", "G", "S", "record", 3.0}},
       "Error in config file, row 3, field 'field_path': Invalid value, must be a JSON string."},
      {"true in a JSON column", {{"F", "G", "S", "record", "[\"x\"]", _, true}},
       "Error in config file, row 2, field 'true_if_any': Invalid value, must be a JSON string."},
      {"bare name as condition", {{"F", "G", "S", "record", "[\"x\"]", "Age"}},
       "Error in config file, row 2, field 'field_condition': Invalid JSON format."},
      {"white space as JSON", {{"F", "G", "S", "record", "[\"x\"]", _, _, "  "}},
       "Error in config file, row 2, field 'value_labels': Invalid JSON format."},
      {"broken path before a broken condition", {{"F", "G", "S", "record", "[\"x\"", "Age"}},
       "Error in config file, row 2, field 'field_path': Invalid JSON format."},
      {"empty path array", {{"F", "G", "S", "record", "[]"}},
       "Error in config file, row 2: 'field_path' is mandatory when a field is specified."},
      {"path missing", {{"F", "G", "S", "record", _}},
       "Error in config file, row 2: 'field_path' is mandatory when a field is specified."},
      {"path decodes to empty text", {{"F", "G", "S", "record", "\"\""}},
       "Error in config file, row 2: 'field_path' is mandatory when a field is specified."},
      {"path decodes to null", {{"F", "G", "S", "record", "null"}},
       "Error in config file, row 2: 'field_path' is mandatory when a field is specified."},
      {"path decodes to 0", {{"F", "G", "S", "record", "0"}},
       "Error in config file, row 2: 'field_path' is mandatory when a field is specified."},
      {"path decodes to an empty object", {{"F", "G", "S", "record", "{}"}},
       "Error in config file, row 2: 'field_path' is mandatory when a field is specified."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_inclusions(c.rows);
    expect_inclusions_failure(c.message);
  }
}

TEST_F(MappingConfig, NotSpecifiedRowsAreDroppedBeforeAnyCheck) {
  // The two dropped rows would otherwise fail for a missing name, broken JSON or a missing path.
  // The filter on source_name must therefore run before any validation, and the count line covers
  // kept rows only.
  write_inclusions({
      {_, "G", "Not Specified", "record", "{broken", 7.0},
      {"Kept", "G", "S", "record", "[\"x\"]"},
      {"Also", "G", "Not Specified", _, _},
  });
  RecordingConsole console;
  auto definitions = read_inclusions_mapping_config(console, folder());
  ASSERT_EQ(definitions.size(), 1u);
  EXPECT_EQ(definitions[0].name, "Kept");
  EXPECT_TRUE(console.has_line("Loaded 1 fields from inclusions mapping configuration."));
}

TEST_F(MappingConfig, LaterDuplicateHeaderWins) {
  // The name appears in columns 1 and 4, so the value "First" is overwritten by "Second (note)",
  // which is then cleaned to "Second". The sheet has no source or group columns at all, and the
  // row still loads.
  write_workbook({{"Inclusions_Mapping",
                   {{"field_name", "field_path", "Table", "field_name", _, 4.0},
                    {"First", "[\"x\"]", 1.0, "Second (note)", "ignored", "numbered"}}}});
  RecordingConsole console;
  auto definitions = read_inclusions_mapping_config(console, folder());
  ASSERT_EQ(definitions.size(), 1u);
  EXPECT_EQ(definitions[0].name, "Second");
  EXPECT_EQ(definitions[0].sheet_row.begin().key(), "field_name") << "the name keeps its first place";
  EXPECT_EQ(definitions[0].sheet_row["4"], Json("numbered")) << "a number header is named by its text";
  EXPECT_FALSE(definitions[0].sheet_row.contains("")) << "a column without header is not kept";
}

// A plain TEST needs its own suite name, since GoogleTest does not allow TEST and TEST_F to share
// one.
TEST(MappingConfigFieldName, CleansOneTrailingComment) {
  struct Case {
    const char* name;
    const char* cleaned;
  };
  // Only a group that ends the text is removed, and trimming comes after that: "Name (comment) "
  // ends in a space, so it keeps its comment and loses just the space. In "A ((x)" the cut starts
  // at the first parenthesis, giving "A". A name can end up empty, as "(x)" does. Tabs and
  // no-break spaces are trimmed like ordinary spaces.
  const Case cases[] = {
      {"Age (years)", "Age"},     {"Score(total)", "Score"},  {"A (x) (y)", "A (x)"},
      {"A (x) B", "A (x) B"},     {"(x)", ""},                {"Name (comment) ", "Name (comment)"},
      {"  Plain  ", "Plain"},     {"A ((x)", "A"},            {"A)", "A)"},
      {"Poids\t(kg)", "Poids"},   {"x ()", "x"},              {"\xC2\xA0Nom\xC2\xA0", "Nom"},
  };
  for (const Case& c : cases) EXPECT_EQ(clean_field_name(c.name), c.cleaned) << c.name;
}

TEST_F(MappingConfig, MissingWorkbookOrSheetIsFatal) {
  RecordingConsole console;
  // No workbook has been written at this point, so both loaders meet a missing file. The write
  // further down has to stay after these checks.
  std::string path = workbook();
  std::string missing = "Error: Configuration file not found at: " + path;
  EXPECT_THROW(
      {
        try {
          read_inclusions_mapping_config(console, folder());
        } catch (const ConfigurationError& e) {
          EXPECT_EQ(e.what(), missing);
          // Rethrown so that the surrounding EXPECT_THROW still sees the exception; the inner
          // catch exists only to compare the message.
          throw;
        }
      },
      ConfigurationError);
  EXPECT_THROW(
      {
        try {
          read_organizations_mapping_config(console, folder());
        } catch (const ConfigurationError& e) {
          EXPECT_EQ(e.what(), missing);
          throw;
        }
      },
      ConfigurationError);
  // Both loaders share this console, and each one prints its failure once.
  EXPECT_EQ(console.texts(), (std::vector<std::string>{missing, missing}));

  // Here the file exists but lacks the inclusions sheet, which is fatal as well, unlike a missing
  // organizations sheet.
  write_workbook({{"Other", {{"field_name"}}}});
  expect_inclusions_failure("Error: Sheet ''Inclusions_Mapping'' not found in the configuration file.");
}

TEST_F(MappingConfig, UnreadableWorkbookRaisesTheReadersError) {
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the loaders open it.
  std::ofstream(workbook()) << "not a workbook";
  RecordingConsole console;
  // A file that exists but cannot be parsed is not turned into a ConfigurationError, so callers
  // have to handle both types.
  EXPECT_THROW(read_inclusions_mapping_config(console, folder()), xlsx::XlsxError);
  EXPECT_THROW(read_organizations_mapping_config(console, folder()), xlsx::XlsxError);
}

TEST_F(MappingConfig, OrganizationsRowsEndAtTheFirstEmptyRow) {
  write_workbook({{"Organizations_Mapping",
                   {{"field_name", _, "Organizations", "Other"},
                    {"Center_Name", 1.0, 2.0, _},
                    {"name", _, 3.5, _},
                    {},
                    {"after the gap", 9.0}}}});
  RecordingConsole console;
  auto rows = read_organizations_mapping_config(console, folder());
  // The empty row ends the list without an error, and the row after the gap is not read. In the
  // inclusions sheet the same gap is a fatal missing name.
  ASSERT_EQ(rows.size(), 2u);
  // Named headers pair with the row's cells in order, empty header dropped.
  EXPECT_EQ(rows[0].dump(), R"({"field_name":"Center_Name","Organizations":1,"Other":2})");
  EXPECT_EQ(rows[1].dump(), R"({"field_name":"name","Organizations":null,"Other":3.5})");
  EXPECT_EQ(console.texts(),
            std::vector<std::string>{"Loaded 2 organizations from organizations mapping configuration."});
  EXPECT_EQ(console.lines()[0].style, Style::Success);
}

TEST_F(MappingConfig, OrganizationsSheetIsOptional) {
  write_workbook({{"Inclusions_Mapping", {{"field_name"}}}});
  RecordingConsole silent;
  // Without the sheet the result is empty and nothing is printed. With a header but no data rows,
  // below, the result is also empty but a warning line appears.
  EXPECT_TRUE(read_organizations_mapping_config(silent, folder()).empty());
  EXPECT_TRUE(silent.lines().empty());

  write_workbook({{"Organizations_Mapping", {{"field_name", "Organizations"}}}});
  RecordingConsole console;
  EXPECT_TRUE(read_organizations_mapping_config(console, folder()).empty());
  EXPECT_EQ(console.texts(), std::vector<std::string>{"No organizations mapping found (this is optional)."});
  EXPECT_EQ(console.lines()[0].style, Style::Warning);
}

TEST_F(MappingConfig, FailuresAreLoggedAtCritical) {
  // Starts capturing before the load, so that the failure's log line is included.
  test::LogCapture log;
  write_inclusions({{"F", "G", "S", "record", "[]"}});
  RecordingConsole console;
  EXPECT_THROW(read_inclusions_mapping_config(console, folder()), ConfigurationError);
  const std::string content = log.file_text();
  // The search text runs from the level to the line break, so it proves that the message is logged
  // in full with nothing after it, whatever precedes the level.
  EXPECT_NE(content.find(" - CRITICAL - Error in config file, row 2: 'field_path' is mandatory when a field is "
                               "specified.\n"),
            std::string::npos)
      << content;
}

TEST_F(MappingConfig, OneReadGivesBothSheetsInOrder) {
  write_workbook({{"Inclusions_Mapping", {{"field_name", "field_path"}, {"A", "[\"a\"]"}, {"B", "[\"b\"]"}}},
                  {"Organizations_Mapping", {{"field_name"}, {"name"}}}});
  RecordingConsole console;
  MappingConfiguration configuration = read_mapping_configuration(console, folder());
  ASSERT_EQ(configuration.inclusions.size(), 2u);
  EXPECT_EQ(configuration.inclusions[1].name, "B");
  EXPECT_EQ(configuration.organizations.size(), 1u);
  // The order of the two count lines shows that inclusions are read first. Both sheets come from
  // one workbook and report to the same console.
  EXPECT_EQ(console.texts(), (std::vector<std::string>{"Loaded 2 fields from inclusions mapping configuration.",
                                                       "Loaded 1 organizations from organizations mapping "
                                                       "configuration."}));
}

}  // namespace
}  // namespace ov
