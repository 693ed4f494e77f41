/*
 * Tests each step of record selection on its own, then prepare_table_data, which chains them.
 * Records are small JSON objects from rec(), whose Pseudo names a record in the expected order
 * while Value is usually the field under test. Filters, sort keys and replacements are mostly
 * written as JSON text and parsed before they reach the function tested, so the cases also fix at
 * which moment a malformed option fails. Sorting returns pointers into the caller's records, and
 * the helpers turn these into names that can be compared.
 */
#include "excel_export/row_selection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/testing/log_capture.h"

namespace ov::excel_export {
namespace {

using ::testing::ElementsAre;

// Passing nullptr gives a Value that is present but null. A record without the field has to be
// built by hand, as the tests on missing fields do.
Json rec(const std::string& name, Json value) { return Json{{"Patient", {{"Pseudo", name}, {"Value", value}}}}; }

// The result points into `records`, so that vector must outlive it and must not be resized
// meanwhile.
std::vector<const Json*> pointers(const std::vector<Json>& records) {
  std::vector<const Json*> out;
  // The loop variable has to be a reference: with a copy, each stored pointer would dangle after
  // its iteration.
  for (const auto& r : records) out.push_back(&r);
  return out;
}

// Each record needs a Patient group with a text Pseudo, even in the cases where Value is missing.
std::vector<std::string> pseudos(const std::vector<const Json*>& records) {
  std::vector<std::string> out;
  for (const auto* r : records) out.push_back((*r)["Patient"]["Pseudo"].get<std::string>());
  return out;
}

// `keys` is JSON text, so "null" stands for a JSON null and not for a missing argument. The names
// are copied out, so the result does not depend on the records afterwards.
std::vector<std::string> sorted_pseudos(const std::vector<Json>& records, const char* keys) {
  return pseudos(apply_sort(pointers(records), parse_sort_keys(Json::parse(keys))));
}

// --- Filter -----------------------------------------------------------------

TEST(ExportFilter, ConditionsByOperator) {
  // Equality works across number types and booleans (2 equals 2.0, true equals 1) but not between
  // text and number, so "2" differs from 2. Conditions are joined by "and": 5 passes "> 1", fails
  // "< 3" and is dropped. An empty or null filter keeps the record.
  struct Case {
    Json value;
    const char* filter;
    bool kept;
  } cases[] = {
      {2, R"([["Patient.Value", "==", 2.0]])", true},
      {true, R"([["Patient.Value", "==", 1]])", true},
      {"2", R"([["Patient.Value", "==", 2]])", false},
      {"undefined", R"([["Patient.Value", "<>", "x"]])", true},
      {"undefined", R"([["Patient.Value", "==", "undefined"]])", true},
      {20, R"([["Patient.Value", ">", 18]])", true},
      {18, R"([["Patient.Value", ">", 18]])", false},
      {18, R"([["Patient.Value", ">=", 18]])", true},
      {"abc", R"([["Patient.Value", "<", "abd"]])", true},
      {5, R"([["Patient.Value", "<=", 4.5]])", false},
      {5, R"([["Patient.Value", "!=", 5]])", true},  // unknown operator: holds once the value exists
      {5, R"([["Patient.Value", ">", 1], ["Patient.Value", "<", 3]])", false},
      {5, "[]", true},
      {5, "null", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(apply_filter(rec("P", c.value), parse_filter(Json::parse(c.filter))), c.kept) << c.filter << " on " << c.value;
  }
}

// Absence outweighs the operator: a null is dropped even by "<>" 1, which plain inequality would
// let through, and by the unknown "!=", which holds for a value that exists.
TEST(ExportFilter, MissingOrNullFieldDropsRecordWhateverTheOperator) {
  Json lacking = Json{{"Patient", {{"Pseudo", "P"}}}};
  for (const char* op : {"==", "<>", "!=", ">"}) {
    Json filter = Json::array({Json::array({"Patient.Value", op, 1})});
    EXPECT_FALSE(apply_filter(lacking, parse_filter(filter))) << op;
    EXPECT_FALSE(apply_filter(rec("P", nullptr), parse_filter(filter))) << op;
  }
}

// To the filter "undefined" is ordinary text. Ordering it against 18 therefore throws just as
// "N/A" does, instead of dropping the record as a null would.
TEST(ExportFilter, OrderingTextAgainstNumberIsAnError) {
  Json filter = Json::parse(R"([["Patient.Value", ">", 18]])");
  EXPECT_THROW(apply_filter(rec("P", "N/A"), parse_filter(filter)), UnorderedComparisonError);
  EXPECT_THROW(apply_filter(rec("P", "undefined"), parse_filter(filter)), UnorderedComparisonError);
  // Equality never fails.
  EXPECT_FALSE(apply_filter(rec("P", "N/A"), parse_filter(Json::parse(R"([["Patient.Value", "==", 18]])"))));
  EXPECT_TRUE(apply_filter(rec("P", "N/A"), parse_filter(Json::parse(R"([["Patient.Value", "<>", 18]])"))));
}

TEST(ExportFilter, MalformedConditionIsAnErrorOnceARecordReachesIt) {
  // Parsing and applying sit in one statement here, so these two checks do not tell which of them
  // throws. The case below separates them.
  EXPECT_THROW(apply_filter(rec("P", 1), parse_filter(Json::parse(R"([["Patient.Value", "=="]])"))), SelectionError);
  EXPECT_THROW(apply_filter(rec("P", 1), parse_filter(Json(5))), SelectionError);
  // Parsed when the configuration is read, the filter still fails only the
  // record that reaches the malformed condition.
  Filter second_malformed = parse_filter(Json::parse(R"([["Patient.Value", "==", 1], ["Patient.Value"]])"));
  // Conditions are tried in order and the first failure ends the check: value 2 fails "== 1", so
  // the malformed second condition is not reached, whereas value 1 passes and runs into it.
  EXPECT_FALSE(apply_filter(rec("P", 2), second_malformed));
  EXPECT_THROW(apply_filter(rec("P", 1), second_malformed), SelectionError);
}

// --- Sort ---------------------------------------------------------------------

TEST(ExportSort, UndefinedLikeValuesLastInBothOrders) {
  // Empty text, "undefined", an absent field and null share one rank behind the real values.
  // "desc" swaps only a and b, and the other four keep their input order under a single key.
  std::vector<Json> records = {rec("empty", ""), rec("b", "b"), rec("undef", "undefined"),
                               Json{{"Patient", {{"Pseudo", "absent"}}}}, rec("null", nullptr), rec("a", "a")};
  EXPECT_THAT(sorted_pseudos(records, R"([["Patient.Value"]])"),
              ElementsAre("a", "b", "empty", "undef", "absent", "null"));
  EXPECT_THAT(sorted_pseudos(records, R"([["Patient.Value", "desc"]])"),
              ElementsAre("b", "a", "empty", "undef", "absent", "null"));
  // Among themselves the later keys decide.
  EXPECT_THAT(sorted_pseudos(records, R"([["Patient.Value", "desc"], ["Patient.Pseudo", "desc"]])"),
              ElementsAre("b", "a", "undef", "null", "empty", "absent"));
}

TEST(ExportSort, DateFormatMustMatchWholeValue) {
  // Only "jan" (5 January) and "feb" (1 February) are readable dates. "iso" has another format,
  // "tail" has text after the date, and "bad" fits the pattern but names a day that does not
  // exist. These three follow the dates in input order for both directions, still ahead of the
  // undefined value.
  std::vector<Json> records = {rec("iso", "2024-01-05"), rec("feb", "01/02/2024"), rec("none", "undefined"),
                               rec("jan", "05/01/2024"), rec("tail", "05/01/2024 x"), rec("bad", "31/02/2024")};
  EXPECT_THAT(sorted_pseudos(records, R"([["Patient.Value", "asc", "%d/%m/%Y"]])"),
              ElementsAre("jan", "feb", "iso", "tail", "bad", "none"));
  EXPECT_THAT(sorted_pseudos(records, R"([["Patient.Value", "DESC", "%d/%m/%Y"]])"),
              ElementsAre("feb", "jan", "iso", "tail", "bad", "none"));
}

TEST(ExportSort, TwoUnreadableDatesAreEqualWithoutConsultingLaterKeys) {
  // Neither "x" nor "y" is a year, so the pair counts as equal and input order stays. The Pseudo
  // key would put "a" first, but it is not asked, unlike for undefined-like values, where later
  // keys do decide.
  std::vector<Json> records = {rec("z", "x"), rec("a", "y")};
  EXPECT_THAT(sorted_pseudos(records, R"([["Patient.Value", "asc", "%Y"], ["Patient.Pseudo"]])"),
              ElementsAre("z", "a"));
}

TEST(ExportSort, DateFormatsWithTimesNamesAndOneDigitFields) {
  // One-digit days and hours and either case of the month name must all be read. If these values
  // were unreadable, the input order late, early, feb would remain. Compared as text, "14:05"
  // would also come before "9:30".
  std::vector<Json> records = {rec("late", "5 Mar 2024 14:05"), rec("early", "5 mar 2024 9:30"),
                               rec("feb", "29 Feb 2024 23:59")};
  EXPECT_THAT(sorted_pseudos(records, R"([["Patient.Value", "asc", "%d %b %Y %H:%M"]])"),
              ElementsAre("feb", "early", "late"));
}

TEST(ExportSort, NaturalOrder) {
  // As numbers 920 is less than 1000. Compared as text, "1" sorts before "9", which puts the
  // larger number first.
  std::vector<Json> records = {rec("big", "ORVANEL-003-1000-BA"), rec("small", "ORVANEL-003-920-BA")};
  EXPECT_THAT(sorted_pseudos(records, R"([["Patient.Value", "asc", "*natsort"]])"), ElementsAre("small", "big"));
  EXPECT_THAT(sorted_pseudos(records, R"([["Patient.Value"]])"), ElementsAre("big", "small"));

  // Both values give the same key, "abc-" and 1, since case and leading zeros are dropped. The tie
  // passes to Pseudo, which reverses the input order.
  std::vector<Json> same = {rec("2", "ABC-01"), rec("1", "abc-1")};
  EXPECT_THAT(sorted_pseudos(same, R"([["Patient.Value", "asc", "*natsort"], ["Patient.Pseudo"]])"),
              ElementsAre("1", "2"));

  auto key = natural_sort_key(Json("ORVANEL-003-920-BA"));
  // The five pieces are "orvanel-", 3, "-", 920 and "-ba". The assertion ends the test on a
  // shorter key, because the indexing below has no bounds check.
  ASSERT_EQ(key.size(), 5u);
  EXPECT_EQ(key[0].text, "orvanel-");
  EXPECT_TRUE(key[1].is_number);
  EXPECT_EQ(key[1].text, "3");
  EXPECT_EQ(key[3].text, "920");
  EXPECT_EQ(key[4].text, "-ba");
}

TEST(ExportSort, NaturalKeysWithNumberAgainstTextPieceAreUnordered) {
  // The first pieces are the number 1 and the text "abc". They have no order, so the sort throws
  // instead of placing one kind before the other.
  std::vector<Json> records = {rec("a", "1abc"), rec("b", "abc")};
  EXPECT_THROW(sorted_pseudos(records, R"([["Patient.Value", "asc", "*natsort"]])"), UnorderedComparisonError);
}

TEST(ExportSort, PlainTextIgnoresCaseThenBreaksTiesWithCase) {
  // Lowered, "Apple" and "apple" are equal, and the tie goes to the capital, whose code is smaller
  // (65 against 97). The accented names come after "Banana" because é lies beyond the plain
  // letters, and there l precedes m.
  std::vector<Json> records = {rec("1", "apple"), rec("2", "Banana"), rec("3", "Apple"), rec("4", "émile"),
                               rec("5", "Élodie")};
  EXPECT_THAT(sorted_pseudos(records, R"([["Patient.Value"]])"), ElementsAre("3", "1", "2", "5", "4"));
}

// Ignoring case, each character stands for one: a capital sorts beside its
// small letter even where its full lower case is longer (Turkish İ), and
// bytes that are no text keep their place by byte value.
TEST(ExportSort, TextsBeyondLatinLettersIgnoreCaseCharacterByCharacter) {
  struct Case {
    const char* name;
    std::vector<std::string> values;  // in input order
    std::vector<std::string> sorted;
  };
  // Σ lowers to σ (U+03C3) even at the end of a word, so ΟΔΟΣ ties with οδοσ and wins as the
  // capital, while ς (U+03C2) comes before both. The ß stays a single character above s, which
  // puts "Straße" after both spellings with ss. İ counts as a plain i, so "İa" precedes "ib".
  const Case cases[] = {
      {"Turkish dotted capital I with the i's", {"ib", "İa"}, {"İa", "ib"}},
      {"German sharp s after ss", {"Straße", "strasse", "Strasse"}, {"Strasse", "strasse", "Straße"}},
      {"Greek sigmas", {"οδοσ", "ΟΔΟΣ", "οδος"}, {"οδος", "ΟΔΟΣ", "οδοσ"}},
      {"outside the basic plane", {"\U00010400y", "\U00010428x", "é"}, {"é", "\U00010428x", "\U00010400y"}},
      {"bytes that are not UTF-8", {"aé", "A\x80"}, {"A\x80", "aé"}},
  };
  for (const Case& c : cases) {
    std::vector<Json> records;
    // The value doubles as the Pseudo, so the sorted names can be compared directly with the
    // expected values.
    for (const std::string& value : c.values) records.push_back(rec(value, value));
    EXPECT_EQ(sorted_pseudos(records, R"([["Patient.Value"]])"), c.sorted) << c.name;
  }
}

// The order word is matched without regard to case, but only as a whole: "descending" is not
// recognised and sorts ascending without an error. The integers and 2.0 are compared as numbers.
TEST(ExportSort, OrderWords) {
  std::vector<Json> records = {rec("one", 1), rec("three", 3), rec("two", 2.0)};
  EXPECT_THAT(sorted_pseudos(records, R"([["Patient.Value"]])"), ElementsAre("one", "two", "three"));
  EXPECT_THAT(sorted_pseudos(records, R"([["Patient.Value", "Desc"]])"), ElementsAre("three", "two", "one"));
  EXPECT_THAT(sorted_pseudos(records, R"([["Patient.Value", "descending"]])"), ElementsAre("one", "two", "three"));
}

TEST(ExportSort, StableAndUnchangedWithoutKeys) {
  // The records with 0 stay in the order b, d and those with 1 in the order a, c. A null and an
  // empty key list both leave the input order alone.
  std::vector<Json> records = {rec("a", 1), rec("b", 0), rec("c", 1), rec("d", 0)};
  EXPECT_THAT(sorted_pseudos(records, R"([["Patient.Value"]])"), ElementsAre("b", "d", "a", "c"));
  EXPECT_THAT(sorted_pseudos(records, "null"), ElementsAre("a", "b", "c", "d"));
  EXPECT_THAT(sorted_pseudos(records, "[]"), ElementsAre("a", "b", "c", "d"));
}

TEST(ExportSort, TextAgainstNumberIsUnordered) {
  std::vector<Json> records = {rec("a", "N/A"), rec("b", 3)};
  EXPECT_THROW(sorted_pseudos(records, R"([["Patient.Value"]])"), UnorderedComparisonError);
  // The outer list holds one key without a field path, which is an error. An empty outer list, in
  // contrast, means no sorting.
  EXPECT_THROW(sorted_pseudos(records, R"([[]])"), SelectionError);
}

// --- Value replacement ----------------------------------------------------------

TEST(ExportValueReplacement, FirstEqualBeforeWins) {
  // Matching uses the same loose equality as the filter: 1 equals true and takes "Oui", so the
  // last pair is not reached, and 0.0 equals false.
  Json pairs = Json::parse(R"([[true, "Oui"], [false, "Non"], [null, "-"], [1, "never"]])");
  EXPECT_EQ(apply_value_replacement(Json(true), parse_replacements(pairs)), Json("Oui"));
  EXPECT_EQ(apply_value_replacement(Json(1), parse_replacements(pairs)), Json("Oui"));
  EXPECT_EQ(apply_value_replacement(Json(0.0), parse_replacements(pairs)), Json("Non"));
  EXPECT_EQ(apply_value_replacement(Json("x"), parse_replacements(pairs)), Json("x"));
  EXPECT_EQ(apply_value_replacement(std::nullopt, parse_replacements(pairs)), Json("-"));
  // Without pairs an absent value stays absent and does not turn into a JSON null.
  EXPECT_EQ(apply_value_replacement(std::nullopt, parse_replacements(Json())), std::nullopt);
  EXPECT_THROW(apply_value_replacement(Json(1), parse_replacements(Json::parse(R"([[1]])"))), SelectionError);
}

// --- Column mapping ---------------------------------------------------------------

TEST(ExportColumnMapping, PositionsAndWarnings) {
  ov::test::LogCapture log;
  std::vector<Json> config = {
      {{"field_name", "A"}, {"field_group", "G"}, {"T", 1}},
      {{"field_name", "B"}, {"field_group", "G"}, {"T", 0}},
      {{"field_name", "C"}, {"field_group", "G"}, {"T", -3}},
      {{"field_name", "D"}, {"field_group", ""}, {"T", 2.9}},
      {{"field_name", "E"}, {"field_group", "G"}, {"T", " 3 "}},
      {{"field_name", "F"}, {"field_group", "G"}, {"T", "3.0"}},
      {{"field_name", "H"}, {"field_group", "G"}, {"T", 5}},
      {{"field_name", "I"}, {"field_group", "G"}, {"T", "5"}},
      {{"field_name", ""}, {"field_group", "G"}, {"T", 7}},
      {{"field_name", "J"}, {"field_group", "G"}, {"T", nullptr}},
      {{"field_name", "K"}, {"field_group", "G"}, {"T", ""}},
      {{"field_name", "L"}, {"field_group", "G"}},
  };
  auto mapping = get_column_mapping(config, "T", SourceKind::Inclusions);
  ASSERT_TRUE(mapping);
  EXPECT_EQ(*mapping, (ColumnMapping{{0, ValuePath{"G", "A"}}, {1, ValuePath{"D"}}, {2, ValuePath{"G", "E"}}, {4, ValuePath{"G", "I"}}}));
  // The whole log is compared, which also shows that a blank field name, a null, empty or missing
  // index and a column claimed twice pass without a warning.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "WARNING - Column index '0' for field 'B' must be >= 1",
                             "WARNING - Column index '-3' for field 'C' must be >= 1",
                             "WARNING - Invalid column index '3.0' for field 'F'",
                         }));
}

TEST(ExportColumnMapping, OrganizationPathsAndEmptyResults) {
  // For organizations the group is left out of the path even when the row has one. A missing
  // column and an empty list both give no value, not an empty mapping.
  std::vector<Json> config = {{{"field_name", "Center_Name"}, {"field_group", "ignored"}, {"Org", 2}}};
  auto mapping = get_column_mapping(config, "Org", SourceKind::Organizations);
  ASSERT_TRUE(mapping);
  EXPECT_EQ(*mapping, (ColumnMapping{{1, ValuePath{"Center_Name"}}}));
  EXPECT_FALSE(get_column_mapping(config, "Missing", SourceKind::Organizations));
  EXPECT_FALSE(get_column_mapping({}, "Org", SourceKind::Organizations));
}

// --- Preparation of a table fill ------------------------------------------------

SheetSpec sheet_of(const char* source, const Json& columns) {
  // The caller's options are copied first, so the fixed fields set below win over equal keys.
  // `source` names the mapping column to read.
  Json row = columns;
  row["source_type"] = "Inclusions";
  row["source"] = source;
  row["target_name"] = "T1";
  return parse_sheet_row(row).value();
}

// The mapping rows are copied into shared ownership, so callers may pass temporaries such as {}.
RecordSource source_of(SourceKind kind, const std::vector<Json>& records, const std::vector<Json>& mapping_rows) {
  return {kind, std::make_shared<const CompactJsonList>(records),
          std::make_shared<const std::vector<Json>>(mapping_rows)};
}

TEST(ExportPrepareTableData, FiltersSortsAndMaps) {
  std::vector<Json> inclusions = {rec("c", 3), rec("a", 1), rec("b", 2), rec("x", nullptr)};
  std::vector<Json> organizations = {Json{{"name", "Org"}}};
  std::vector<Json> incl_config = {{{"field_name", "Pseudo"}, {"field_group", "Patient"}, {"Tab", 1}}};
  std::vector<Json> org_config = {{{"field_name", "name"}, {"Tab", 1}}};
  Json sheet = {{"filter_condition", Json::parse(R"([["Patient.Value", ">=", 2]])")},
                {"sort_keys", Json::parse(R"([["Patient.Value"]])")}};
  auto data = prepare_table_data(sheet_of("Tab", sheet), source_of(SourceKind::Inclusions, inclusions, incl_config));
  ASSERT_TRUE(data);
  // Positions count in the unfiltered list, where b is record 2 and c is record 0. Record a fails
  // ">= 2" and x is dropped for its null.
  EXPECT_EQ(data->positions, (std::vector<std::size_t>{2, 0}));  // "b" then "c"
  EXPECT_EQ(data->mapping, (ColumnMapping{{0, ValuePath{"Patient", "Pseudo"}}}));

  // Without a filter or sort keys every record is taken, in list order.
  auto orgs = prepare_table_data(sheet_of("Tab", Json::object()),
                                 source_of(SourceKind::Organizations, organizations, org_config));
  ASSERT_TRUE(orgs);
  EXPECT_EQ(orgs->positions, std::vector<std::size_t>{0});
}

// The fill keeps only what the sort keys read of each record; the order must
// be the one a sort of the whole records gives, across groups and options,
// with missing groups and values.
TEST(ExportPrepareTableData, OrderEqualsASortOfTheWholeRecords) {
  std::vector<Json> inclusions;
  const char* names[] = {"P10", "p2", "P1", "p2", "P3", "P11"};
  // Odd records are dated 2 February and even ones 1 February. Descending dates with ascending
  // values therefore give records 3, 1, 5, then 0, 2, and last record 4, which loses its Visit
  // group.
  for (int i = 0; i < 6; ++i) {
    Json record = {{"Patient", {{"Pseudo", names[i]}, {"Value", i % 3}}}, {"Visit", {{"Date", "0" + std::to_string(i % 2 + 1) + "/02/2024"}}}};
    if (i == 4) record.erase("Visit");
    inclusions.push_back(record);
  }
  const char* keys = R"([["Visit.Date", "desc", "%d/%m/%Y"], ["Patient.Value"], ["Patient.Pseudo", "asc", "*natsort"]])";
  std::vector<Json> config = {{{"field_name", "Pseudo"}, {"field_group", "Patient"}, {"Tab", 1}}};
  auto data = prepare_table_data(sheet_of("Tab", {{"sort_keys", Json::parse(keys)}}),
                                 source_of(SourceKind::Inclusions, inclusions, config));
  ASSERT_TRUE(data);
  std::vector<std::string> by_positions;
  for (std::size_t p : data->positions) by_positions.push_back(inclusions[p]["Patient"]["Pseudo"].get<std::string>());
  // The expected order comes from apply_sort on the full records with the same key text, so the
  // two ways of sorting are held to each other. The size check then rules out agreement on a list
  // with records lost.
  EXPECT_EQ(by_positions, sorted_pseudos(inclusions, keys));
  EXPECT_EQ(by_positions.size(), 6u);
}

TEST(ExportPrepareTableData, EmptyMappingWarnsAfterFilterAndSortRan) {
  ov::test::LogCapture log;
  std::vector<Json> inclusions = {rec("a", "N/A"), rec("b", 1)};
  Json sheet = {{"sort_keys", Json::parse(R"([["Patient.Value"]])")}};
  // The sort error comes out although the mapping column is missing too, so filter and sort have
  // to run before the mapping is judged. Without sort keys the same source gives no value and the
  // warning.
  EXPECT_THROW(prepare_table_data(sheet_of("Nope", sheet), source_of(SourceKind::Inclusions, inclusions, {})),
               UnorderedComparisonError);
  EXPECT_FALSE(prepare_table_data(sheet_of("Nope", Json::object()), source_of(SourceKind::Inclusions, inclusions, {})));
  EXPECT_TRUE(log.has("WARNING - Column mapping 'Nope' not found or empty for T1"));
}

// A malformed filter fails only a fill that has records to filter; malformed
// sort keys fail every fill that uses them.
TEST(ExportPrepareTableData, MalformedSelectionFailsWhenTheFillUsesIt) {
  std::vector<Json> mapping = {{{"field_name", "Pseudo"}, {"field_group", "Patient"}, {"Tab", 1}}};
  SheetSpec bad_filter = sheet_of("Tab", {{"filter_condition", 5}});
  // An empty source still gives a result, with a mapping and no positions. No value is kept for a
  // missing or empty mapping.
  EXPECT_TRUE(prepare_table_data(bad_filter, source_of(SourceKind::Inclusions, {}, mapping)));
  EXPECT_THROW(prepare_table_data(bad_filter, source_of(SourceKind::Inclusions, {rec("a", 1)}, mapping)),
               SelectionError);
  SheetSpec bad_keys = sheet_of("Tab", {{"sort_keys", Json::parse("[[]]")}});
  EXPECT_THROW(prepare_table_data(bad_keys, source_of(SourceKind::Inclusions, {}, mapping)), SelectionError);
}

}  // namespace
}  // namespace ov::excel_export
