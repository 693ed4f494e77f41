/*
 * Runs process_inclusions_mapping on small sheets written as Def rows and compares the stored
 * values, the whole record or the WARNING lines. Checks of one value pass from run_value_cases
 * through value_of to evaluate, which turns the rows into definitions and fills a fresh record.
 * Tests that need other sources, several fields or a prefilled record call evaluate or the mapping
 * function directly. The order of the rows is part of the input: conditions and calculated fields
 * can refer only to what stands before them. The tests share no state but the constant PATIENT.
 */
#include "dashboard/mapping/field_mapping.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dashboard/mapping/mapping_test_support.h"
#include "platform/json/json_file.h"

namespace ov {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using test::Def;
using test::LogCapture;
using test::make_definitions;

// The id and pseudo become "P1 / AB-01" in the expected warnings. With no other key, it suits
// tests whose fields read other sources.
const Json PATIENT = Json::parse(R"({"id": "P1", "pseudo": "AB-01"})");

// The six-month visit is passed as nullptr here, so a 6_month_visit field evaluated through this
// helper finds no source. The pointers left out by a test stand for absent sources too.
Json evaluate(const std::vector<Def>& defs, const Json& inclusion, const Json* record = nullptr,
              const Json* request = nullptr, const Json* questionnaires = nullptr) {
  // Starting from an empty object, the group order of the result comes from the definitions alone.
  Json out = Json::object();
  process_inclusions_mapping(out, inclusion, record, request, questionnaires, nullptr, make_definitions(defs));
  return out;
}

// The value stored under group G and `field` after evaluating `defs` on an
// inclusion object built from `inclusion_text`.
Json value_of(const std::vector<Def>& defs, const char* inclusion_text, const char* field) {
  Json inclusion = Json::parse(inclusion_text);
  // Only group G is looked at, so the wanted field must be filed there. Indexing a non-const Json
  // adds a missing key as null instead of throwing, so a wrong field name appears as null in the
  // comparison. The result is copied out before the temporary record goes away.
  return evaluate(defs, inclusion)["G"][field];
}

// One row of a table test: the definitions, the inclusion they read and the value expected in one
// field. Helper fields, such as the one a condition names, sit in the same list.
struct ValueCase {
  const char* label;
  // In sheet order: a field that a condition should see must come before the field that carries
  // the condition.
  std::vector<Def> defs;
  const char* inclusion;  // JSON text of the inclusion object (the only source used)
  const char* field;
  // Since this is parsed as JSON, a text needs its own quotes: R"("70 kg")" is a text, while "70"
  // is the number 70.
  const char* expected;  // JSON text
};

// A case that is meant to log a warning cannot go through here, because an empty WARNING log is
// part of what is checked. The capture is made anew inside the loop, so a warning is reported
// under the label of its own case.
void run_value_cases(const std::vector<ValueCase>& cases) {
  for (const auto& c : cases) {
    LogCapture log;
    // Comparing dumps keeps number types apart: 70 and 70.0 are equal as Json values but not as
    // text. Parsing the expected text first makes its spacing irrelevant.
    EXPECT_EQ(value_of(c.defs, c.inclusion, c.field).dump(), Json::parse(c.expected).dump()) << c.label;
    // Marker values such as "$$$$ Value Error : 2" and a path that leads nowhere must stay silent
    // in the log; the warnings expected in this suite are for sources that are absent.
    EXPECT_THAT(log.messages("WARNING"), IsEmpty()) << c.label;
  }
}

// Pins four outcomes of a condition. True evaluates the field and false stores "N/A". A condition
// field that is undefined, null, not found or defined later lets the field through. Another value,
// or a condition that is not a text, gives the error marker.
TEST(FieldMappingCondition, OnlyBooleanTrueLetsTheFieldThrough) {
  // Builds a Cond field on the given path and a Target that depends on it. The template on Target
  // shows which outcomes are still formed: 70 becomes "70 kg" and the error marker gains " kg",
  // but "N/A" stays bare.
  auto conditioned = [](const char* condition_path) {
    // The condition is written with inner quotes because the field_condition cell holds JSON text;
    // a bare Cond would not parse.
    return std::vector<Def>{
        {"G", "Cond", "inclusion", condition_path},
        {.group = "G",
         .name = "Target",
         .source_id = "inclusion",
         .path = R"(["x"])",
         .condition = R"("Cond")",
         .field_template = "$value kg"},
    };
  };
  // "s" and "one" look like true without being the boolean, so they must end in the error marker.
  const char* data = R"({"t": true, "f": false, "s": "true", "one": 1, "x": 70})";
  // Three cases need tracing. With Gate false, Cond becomes the text "N/A", which is not a
  // boolean, so Target gets the error marker. In the null case, "$x" is a literal and so defined;
  // the calculation then picks Nowhere, which no field supplies, Copy holds null and Target
  // passes. The list ["Cond"] names no field, so it gives the marker although Cond itself is true.
  run_value_cases({
      {"true", conditioned(R"(["t"])"), data, "Target", R"("70 kg")"},
      {"false gives N/A, not templated", conditioned(R"(["f"])"), data, "Target", R"("N/A")"},
      {"the text true", conditioned(R"(["s"])"), data, "Target", R"("$$$$ Condition Field Error kg")"},
      {"the number 1", conditioned(R"(["one"])"), data, "Target", R"("$$$$ Condition Field Error kg")"},
      {"undefined condition field does not block", conditioned(R"(["nowhere"])"), data, "Target", R"("70 kg")"},
      {"missing condition field does not block",
       {{.group = "G", .name = "Target", .source_id = "inclusion", .path = R"(["x"])", .condition = R"("Misspelt")"}},
       data,
       "Target",
       "70"},
      {"a condition on a later field does not block",
       {{.group = "G", .name = "Target", .source_id = "inclusion", .path = R"(["x"])", .condition = R"("Cond")"},
        {"G", "Cond", "inclusion", R"(["f"])"}},
       data,
       "Target",
       "70"},
      {"a condition field that is N/A",
       {{"G", "Gate", "inclusion", R"(["f"])"},
        {.group = "G", .name = "Cond", .source_id = "inclusion", .path = R"(["t"])", .condition = R"("Gate")"},
        {.group = "G", .name = "Target", .source_id = "inclusion", .path = R"(["x"])", .condition = R"("Cond")"}},
       data,
       "Target",
       R"("$$$$ Condition Field Error")"},
      {"a condition field holding null does not block",
       {{.group = "G",
         .name = "Cond",
         .source_id = "Missing_Function",
         .path = R"(["if"])",
         .source_name = "Calculated"},
        {.group = "G",
         .name = "Copy",
         .source_id = "if_then_else",
         .path = R"(["is_defined", "$x", "Nowhere", 0])",
         .source_name = "Calculated"},
        {.group = "G", .name = "Target", .source_id = "inclusion", .path = R"(["x"])", .condition = R"("Copy")"}},
       data,
       "Target",
       "70"},
      {"an empty-text condition counts as none",
       {{.group = "G", .name = "Target", .source_id = "inclusion", .path = R"(["x"])", .condition = R"("")"}},
       data,
       "Target",
       "70"},
      {"a condition that is not a text",
       {{"G", "Cond", "inclusion", R"(["t"])"},
        {.group = "G", .name = "Target", .source_id = "inclusion", .path = R"(["x"])", .condition = R"(["Cond"])"}},
       data,
       "Target",
       R"("$$$$ Condition Field Error")"},
  });
}

// Shows that the condition is decided before the source is looked up. The request and the visit
// are both absent here, and looking for them would log a warning.
TEST(FieldMappingCondition, FalseConditionReadsNoSource) {
  LogCapture log;
  // Carries the false flag that PATIENT lacks, and keeps the same id and pseudo.
  Json inclusion = Json::parse(R"({"id": "P1", "pseudo": "AB-01", "f": false})");
  Json out = evaluate(
      {{"G", "Cond", "inclusion", R"(["f"])"},
       {.group = "G", .name = "Lab", .source_id = "request", .path = R"(["status"])", .condition = R"("Cond")"},
       {.group = "G", .name = "Visit", .source_id = "6_month_visit", .path = R"(["date"])", .condition = R"("Cond")"}},
      inclusion);
  EXPECT_EQ(out["G"]["Lab"], "N/A");
  EXPECT_EQ(out["G"]["Visit"], "N/A");
  // The decisive check: "N/A" alone would not show whether the absent sources had been looked for
  // first.
  EXPECT_THAT(log.messages("WARNING"), IsEmpty());
}

// Separates two ways to reach "undefined": a source that exists but lacks the path, which is
// silent, and a source that is absent, which logs a warning.
TEST(FieldMappingSources, AbsentSourcesWarnAndGiveUndefined) {
  LogCapture log;
  // Questionnaires form a map whose entries hold a descriptor under "questionnaire", used for the
  // lookup, and the "answers" that field paths start from.
  Json questionnaires = Json::parse(R"({"q1": {"questionnaire": {"id": "q1", "name": "Baseline", "category": "inc"},
                                               "answers": {"a": 1}}})");
  Json out = evaluate({{"G", "Present_But_No_Path", "q_name=Baseline", R"(["zzz"])"},
                       {"G", "Absent_Questionnaire", "q_id=q9", R"(["a"])"},
                       {"G", "No_Record", "record", R"(["a"])"},
                       {"G", "No_Request", "request", R"(["a"])"},
                       {"G", "Visit_Date", "6_month_visit", R"(["date"])"},
                       {"G", "Visit_Status", "6_month_visit", R"(["status"])"}},
                      PATIENT, nullptr, nullptr, &questionnaires);
  for (const char* field :
       {"Present_But_No_Path", "Absent_Questionnaire", "No_Record", "No_Request", "Visit_Date", "Visit_Status"})
    EXPECT_EQ(out["G"][field], "undefined") << field;
  // Six fields are undefined but only five warn, since Present_But_No_Path did find its
  // questionnaire. ElementsAre also fixes the order, which follows the definitions. The visit is
  // reported once for each field that reads it, and a questionnaire is named by its keyword
  // "q_id", without the id searched for.
  EXPECT_THAT(log.messages("WARNING"),
              ElementsAre("No 'q_id' data source found for Patient P1 / AB-01 (Field: Absent_Questionnaire)",
                          "No 'record' data source found for Patient P1 / AB-01 (Field: No_Record)",
                          "No 'request' data source found for Patient P1 / AB-01 (Field: No_Request)",
                          "No '6_month_visit' data source found for Patient P1 / AB-01 (Field: Visit_Date)",
                          "No '6_month_visit' data source found for Patient P1 / AB-01 (Field: Visit_Status)"));
}

TEST(FieldMappingSources, WarningNamesUnknownPatientAndNullRecord) {
  LogCapture log;
  // This is a JSON null reached through a valid pointer, not a null pointer, and it must be
  // treated like a record that is absent.
  Json record = nullptr;  // a record the service answered with null
  // The empty inclusion has neither id nor pseudo, so both places in the warning read "Unknown"
  // and the patient is still reported.
  Json out = evaluate({{"G", "Age", "record", R"(["age"])"}}, Json::object(), &record);
  EXPECT_EQ(out["G"]["Age"], "undefined");
  EXPECT_THAT(log.messages("WARNING"), ElementsAre("No 'record' data source found for Patient Unknown / Unknown (Field: Age)"));
}

TEST(FieldMappingSources, QuestionnaireLookups) {
  // q1 and q2 share a name and a category, to test which one wins; q3 differs from them only in
  // letter case, to test exact matching; q4 has a descriptor but no answers.
  Json questionnaires = Json::parse(R"({
    "q1": {"questionnaire": {"id": "q1", "name": "Visit", "category": "follow"}, "answers": {"v": "first"}},
    "q2": {"questionnaire": {"id": "q2", "name": "Visit", "category": "follow"}, "answers": {"v": "second"}},
    "q3": {"questionnaire": {"id": "q3", "name": "visit", "category": "Follow"}, "answers": {"v": "third"}},
    "q4": {"questionnaire": {"id": "q4", "name": "Empty", "category": "none"}}
  })");
  LogCapture log;
  Json out = evaluate({{"G", "By_Id", "q_id=q2", R"(["v"])"},
                       {"G", "By_Name", "q_name=Visit", R"(["v"])"},
                       {"G", "By_Name_Exact_Case", "q_name=visit", R"(["v"])"},
                       {"G", "By_Category", "q_category=Follow", R"(["v"])"},
                       {"G", "Id_Is_Exact", "q_id=Q2", R"(["v"])"},
                       {"G", "No_Answers", "q_id=q4", R"(["v"])"}},
                      PATIENT, nullptr, nullptr, &questionnaires);
  EXPECT_EQ(out["G"]["By_Id"], "second");
  EXPECT_EQ(out["G"]["By_Name"], "first");  // the first in map order
  EXPECT_EQ(out["G"]["By_Name_Exact_Case"], "third");
  // "Follow" with a capital matches q3 alone, although q1 and q2 come earlier with "follow".
  EXPECT_EQ(out["G"]["By_Category"], "third");
  EXPECT_EQ(out["G"]["Id_Is_Exact"], "undefined");
  EXPECT_EQ(out["G"]["No_Answers"], "undefined");
  // q4 is matched by its id, yet without "answers" it has nothing to read from and is reported
  // like an absent source. "Q2" fails because ids are compared case-sensitively.
  EXPECT_THAT(log.messages("WARNING"), ElementsAre("No 'q_id' data source found for Patient P1 / AB-01 (Field: Id_Is_Exact)",
                                          "No 'q_id' data source found for Patient P1 / AB-01 (Field: No_Answers)"));
}

// Pins the order of the steps: true_if_any first, then the labels, then the joining of lists. For
// "t", true_if_any [1] gives true, which the label with value 1 turns into "Oui"; the other way
// round, "Oui" would be compared with 1 and give false.
TEST(FieldMappingPostProcessing, TrueIfAnyAndValueLabels) {
  const char* data =
      R"({"t": true, "tags": ["a", "b"], "n": 2, "s": "x", "m": {"k": 1}, "maps": [{"k": 1}, {"k": 2}]})";
  // The labels cover 1 and 0 only, so 2, a list or a marker value falls through to the value
  // error. The stored text is the one under "fr".
  const char* yes_no = R"([{"value": 1, "text": {"fr": "Oui"}}, {"value": 0, "text": {"fr": "Non"}}])";
  // Values compare by meaning across numbers and booleans: true equals 1, and 2 equals 2.0, but
  // the text "2" does not equal 2. So in the first-match case "texte" is passed over, "deux" is
  // taken and "encore" is not reached. "Record " with its trailing space matches no keyword, and
  // the labels then run on the resulting marker. The labelled list prints as ['a', 'b'] and not as
  // "a|b", because joining comes later.
  run_value_cases({
      {"true equals 1",
       {{.group = "G", .name = "F", .source_id = "inclusion", .path = R"(["t"])", .true_if_any = "[1]"}},
       data,
       "F",
       "true"},
      {"label with value 1 matches true",
       {{.group = "G",
         .name = "F",
         .source_id = "inclusion",
         .path = R"(["t"])",
         .true_if_any = "[1]",
         .labels = yes_no}},
       data,
       "F",
       R"("Oui")"},
      {"label with value true",
       {{.group = "G",
         .name = "F",
         .source_id = "inclusion",
         .path = R"(["t"])",
         .labels = R"([{"value": true, "text": {"fr": "Vrai"}}])"}},
       data,
       "F",
       R"("Vrai")"},
      {"wildcard list shares an element",
       {{.group = "G", .name = "F", .source_id = "inclusion", .path = R"(["tags"])", .true_if_any = R"(["b"])"}},
       data,
       "F",
       "true"},
      {"wildcard list shares none",
       {{.group = "G", .name = "F", .source_id = "inclusion", .path = R"(["tags"])", .true_if_any = R"(["c", "d"])"}},
       data,
       "F",
       "false"},
      {"single configured value",
       {{.group = "G", .name = "F", .source_id = "inclusion", .path = R"(["n"])", .true_if_any = "2.0"}},
       data,
       "F",
       "true"},
      {"list joined without true_if_any", {{"G", "F", "inclusion", R"(["tags"])"}}, data, "F", R"("a|b")"},
      {"true_if_any false is not set",
       {{.group = "G", .name = "F", .source_id = "inclusion", .path = R"(["s"])", .true_if_any = "false"}},
       data,
       "F",
       R"("x")"},
      {"true_if_any 0 is not set",
       {{.group = "G", .name = "F", .source_id = "inclusion", .path = R"(["s"])", .true_if_any = "0"}},
       data,
       "F",
       R"("x")"},
      {"true_if_any empty text is not set",
       {{.group = "G", .name = "F", .source_id = "inclusion", .path = R"(["s"])", .true_if_any = R"("")"}},
       data,
       "F",
       R"("x")"},
      {"true_if_any empty list is not set",
       {{.group = "G", .name = "F", .source_id = "inclusion", .path = R"(["s"])", .true_if_any = "[]"}},
       data,
       "F",
       R"("x")"},
      {"empty value_labels is not set",
       {{.group = "G", .name = "F", .source_id = "inclusion", .path = R"(["s"])", .labels = "[]"}},
       data,
       "F",
       R"("x")"},
      {"true_if_any compares maps as values",
       {{.group = "G", .name = "F", .source_id = "inclusion", .path = R"(["maps"])", .true_if_any = R"([{"k": 2}])"}},
       data,
       "F",
       "true"},
      {"true_if_any with a map value",
       {{.group = "G", .name = "F", .source_id = "inclusion", .path = R"(["m"])", .true_if_any = R"({"k": 1.0})"}},
       data,
       "F",
       "true"},
      {"no label for the value",
       {{.group = "G", .name = "F", .source_id = "inclusion", .path = R"(["n"])", .labels = yes_no}},
       data,
       "F",
       R"("$$$$ Value Error : 2")"},
      {"label without fr text",
       {{.group = "G",
         .name = "F",
         .source_id = "inclusion",
         .path = R"(["s"])",
         .labels = R"([{"value": "x", "text": {"en": "Ex"}}])"}},
       data,
       "F",
       R"("$$$$ Value Error : x")"},
      {"label with null fr text",
       {{.group = "G",
         .name = "F",
         .source_id = "inclusion",
         .path = R"(["s"])",
         .labels = R"([{"value": "x", "text": {"fr": null}}])"}},
       data,
       "F",
       R"("$$$$ Value Error : x")"},
      {"first matching label wins",
       {{.group = "G",
         .name = "F",
         .source_id = "inclusion",
         .path = R"(["n"])",
         .labels = R"([{"value": "2", "text": {"fr": "texte"}}, {"value": 2.0, "text": {"fr": "deux"}},
                       {"value": 2, "text": {"fr": "encore"}}])"}},
       data,
       "F",
       R"("deux")"},
      {"labels on an unknown source type",
       {{.group = "G", .name = "F", .source_id = "Record ", .path = R"(["s"])", .labels = yes_no}},
       data,
       "F",
       R"("$$$$ Value Error : $$$$ Unknown Source Type: None")"},
      {"labels on a gathered list",
       {{.group = "G", .name = "F", .source_id = "inclusion", .path = R"(["tags"])", .labels = yes_no}},
       data,
       "F",
       R"("$$$$ Value Error : ['a', 'b']")"},
  });
}

// Covers the last steps: a list is joined with "|", a map with total and max becomes "12/20", and
// only then is the template applied to the result.
TEST(FieldMappingPostProcessing, ListsScoresAndTemplates) {
  // "tags" mixes types to pin the text forms: 2 and 2.0 stay distinct, true becomes "True" and
  // null becomes "None". "half" lacks "max", so it does not count as a score.
  const char* data = R"({"t": true, "none": [], "tags": ["a", 2, 2.0, true, null], "objs": [{"k": "v"}],
                         "score": {"total": 12, "max": 20}, "half": {"total": 12}, "w": 70.0, "s": "x"})";
  // The template is skipped for "undefined", for a null result and for a map that is not a score.
  // An empty list joins to the empty text and is still templated, which gives " kg". The condition
  // field C holds "x", not a boolean, so its marker is templated as well.
  run_value_cases({
      {"condition marker templated",
       {{"G", "C", "inclusion", R"(["s"])"},
        {.group = "G",
         .name = "F",
         .source_id = "inclusion",
         .path = R"(["w"])",
         .condition = R"("C")",
         .field_template = "$value kg"}},
       data,
       "F",
       R"("$$$$ Condition Field Error kg")"},
      {"empty list templated",
       {{.group = "G", .name = "F", .source_id = "inclusion", .path = R"(["none"])", .field_template = "$value kg"}},
       data,
       "F",
       R"(" kg")"},
      {"undefined not templated",
       {{.group = "G", .name = "F", .source_id = "inclusion", .path = R"(["nowhere"])", .field_template = "$value kg"}},
       data,
       "F",
       R"("undefined")"},
      {"boolean templated",
       {{.group = "G", .name = "F", .source_id = "inclusion", .path = R"(["t"])", .field_template = "$value"}},
       data,
       "F",
       R"("True")"},
      {"fractional number keeps its point",
       {{.group = "G", .name = "F", .source_id = "inclusion", .path = R"(["w"])", .field_template = "$value kg"}},
       data,
       "F",
       R"("70.0 kg")"},
      {"every occurrence replaced",
       {{.group = "G", .name = "F", .source_id = "inclusion", .path = R"(["s"])", .field_template = "$value-$value"}},
       data,
       "F",
       R"("x-x")"},
      {"list elements in text form", {{"G", "F", "inclusion", R"(["tags"])"}}, data, "F", R"("a|2|2.0|True|None")"},
      {"list of maps", {{"G", "F", "inclusion", R"(["objs"])"}}, data, "F", R"("{'k': 'v'}")"},
      {"score templated",
       {{.group = "G",
         .name = "F",
         .source_id = "inclusion",
         .path = R"(["score"])",
         .field_template = "Score $value"}},
       data,
       "F",
       R"("Score 12/20")"},
      {"other map kept, never templated",
       {{.group = "G", .name = "F", .source_id = "inclusion", .path = R"(["half"])", .field_template = "Score $value"}},
       data,
       "F",
       R"({"total": 12})"},
      {"calculated results are formed too",
       {{.group = "G",
         .name = "F",
         .source_id = "if_then_else",
         .path = R"(["is_true", true, ["a", "b"], 0])",
         .field_template = "<$value>",
         .source_name = "Calculated"}},
       data,
       "F",
       R"("<a|b>")"},
      {"absent calculated result stored as null",
       {{.group = "G",
         .name = "F",
         .source_id = "if_then_else",
         .path = R"(["is_true", true, "Nowhere", 0])",
         .field_template = "$value kg",
         .source_name = "Calculated"}},
       data,
       "F",
       "null"},
  });
}

TEST(FieldMappingPostProcessing, NumberTemplateCellIsIgnored) {
  Json row = test::sheet_row({"G", "F", "inclusion", R"(["s"])"});
  // Put into the raw row before it is typed, so the number passes through the same reading as a
  // sheet cell. Only a non-empty text is kept as a template; 5 is dropped and the value comes
  // through unchanged.
  row["field_template"] = 5;
  const std::vector<FieldDefinition> defs = {test::definition_from_row(row)};
  Json out = Json::object();
  process_inclusions_mapping(out, Json::parse(R"({"s": "x"})"), nullptr, nullptr, nullptr, nullptr, defs);
  EXPECT_EQ(out["G"]["F"], "x");
}

TEST(FieldMappingStorage, GroupAndFieldOrder) {
  LogCapture log;
  Json inclusion = Json::parse(R"({"a": 1, "b": 2, "c": 3, "d": 4})");
  // The groups are interleaved on purpose: First and Second keep the places of their first fields,
  // and later fields join them there. First/A is set to 1, then to 4, without moving behind C.
  // Reads_A runs after that and sees 4, not 1. The null group of Loose falls back to
  // Extended_Fields.
  Json out = evaluate({{"First", "A", "inclusion", R"(["a"])"},
                       {"Second", "B", "inclusion", R"(["b"])"},
                       {"First", "C", "inclusion", R"(["c"])"},
                       {"Second", "A", "inclusion", R"(["d"])"},
                       {"First", "A", "inclusion", R"(["d"])"},  // overwrites in place
                       {.group = "Second",
                        .name = "Reads_A",
                        .source_id = "if_then_else",
                        .path = R"(["is_defined", "A", "A", 0])",
                        .source_name = "Calculated"},
                       {nullptr, "Loose", "inclusion", R"(["a"])"}},
                      inclusion);
  // Comparing the dumped texts makes the order of groups and fields part of the check.
  EXPECT_EQ(dump_json_text(out), dump_json_text(Json::parse(R"({
    "First": {"A": 4, "C": 3},
    "Second": {"B": 2, "A": 4, "Reads_A": 4},
    "Extended_Fields": {"Loose": 1}
  })")));
}

TEST(FieldMappingStorage, ReferencesSeeOnlyEarlierFieldsInTheEarliestGroup) {
  Json inclusion = Json::parse(R"({"a": "early", "b": "late"})");
  // The same calculation stands before and after X. Before it, X is not defined yet, so the result
  // is the literal "$none", stored without its "$".
  Json out = evaluate({{.group = "Later",
                        .name = "Copy_Before",
                        .source_id = "if_then_else",
                        .path = R"(["is_defined", "X", "X", "$none"])",
                        .source_name = "Calculated"},
                       {"Later", "X", "inclusion", R"(["b"])"},
                       {.group = "Later",
                        .name = "Copy_Between",
                        .source_id = "if_then_else",
                        .path = R"(["is_defined", "X", "X", "$none"])",
                        .source_name = "Calculated"},
                       {"Earlier", "Y", "inclusion", R"(["a"])"}},
                      inclusion);
  EXPECT_EQ(out["Later"]["Copy_Before"], "none");
  EXPECT_EQ(out["Later"]["Copy_Between"], "late");

  // A group that stands earlier in the record wins once it holds the name.
  Json out2 = evaluate({{"A_Group", "Seed", "inclusion", R"(["a"])"},
                        {"B_Group", "X", "inclusion", R"(["b"])"},
                        {"A_Group", "X", "inclusion", R"(["a"])"},
                        {.group = "B_Group",
                         .name = "Copy",
                         .source_id = "if_then_else",
                         .path = R"(["is_defined", "X", "X", 0])",
                         .source_name = "Calculated"}},
                       inclusion);
  // Seed places A_Group first in the record. B_Group/X is filled first with "late", then A_Group/X
  // with "early", and the lookup by name takes the earlier group. Without Seed, B_Group would
  // stand first and Copy would read "late".
  EXPECT_EQ(out2["B_Group"]["Copy"], "early");
}

TEST(FieldMappingStorage, GroupColumnMissingOrEmpty) {
  Json without_column = test::sheet_row({"G", "A", "inclusion", R"(["a"])"});
  // Removing the key imitates a sheet that has no such column, while the next row has the column
  // with an empty cell. Both read as an empty text and fall back to the default group.
  without_column.erase("field_group");
  Json empty_cell = test::sheet_row({"", "B", "inclusion", R"(["a"])"});
  const std::vector<FieldDefinition> defs = {test::definition_from_row(without_column),
                                             test::definition_from_row(empty_cell)};
  Json out = Json::object();
  process_inclusions_mapping(out, Json::parse(R"({"a": 1})"), nullptr, nullptr, nullptr, nullptr, defs);
  // Both fields share one default group, and no group with an empty name appears.
  EXPECT_EQ(out.dump(), R"({"Extended_Fields":{"A":1,"B":1}})");
}

TEST(FieldMappingStorage, RecordWithFieldsAlreadyKeepsThemVisible) {
  // No definition fills Known, so Copy can get its value only from the record handed in.
  Json out = Json::parse(R"({"Pre": {"Known": "yes"}})");
  process_inclusions_mapping(out, Json::parse(R"({"a": 1})"), nullptr, nullptr, nullptr, nullptr,
                             make_definitions({{"G", "A", "inclusion", R"(["a"])"},
                                               {.group = "G",
                                                .name = "Copy",
                                                .source_id = "if_then_else",
                                                .path = R"(["is_defined", "Known", "Known", 0])",
                                                .source_name = "Calculated"}}));
  // The group that was already there keeps its place and content, and G is added after it.
  EXPECT_EQ(out.dump(), R"({"Pre":{"Known":"yes"},"G":{"A":1,"Copy":"yes"}})");
}

TEST(FieldMappingStorage, NoDefinitionsGiveAnEmptyRecord) {
  // Starts as JSON null rather than an object; even with nothing to evaluate, the call must leave
  // an empty object behind.
  Json out;
  // The vector type is spelled out because a bare {} could initialise either overload's last
  // parameter and the call would be ambiguous.
  process_inclusions_mapping(out, PATIENT, nullptr, nullptr, nullptr, nullptr, std::vector<FieldDefinition>{});
  EXPECT_EQ(out.dump(), "{}");
}

}  // namespace
}  // namespace ov
