/*
 * Checks the non-regression comparison on rules and records built as JSON in memory, pinning down
 * counts, verdicts and the styled text. rule() and record() build the inputs; compare() converts
 * them, runs compare_inclusions on a fresh recording console and hands back the text with a
 * critical flag. The key field choice is also tested by a direct call, and the file-reading form
 * is run on an absent file, one that does not load and one that holds an object. A "New
 * Inclusions" rule has to be in the list for a comparison to get going, since its selection
 * supplies the key field. Counts that may be zero are placed in the "Structure" bloc, because
 * other blocs leave out lines that are OK.
 */
#include "quality_checks/non_regression_check.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/run_context.h"
#include "platform/console/recording_console.h"
#include "quality_checks/quality_checks_test_support.h"

namespace ov::quality_checks {
namespace {

using test::styled_output;

// Builds one rule in its JSON form. A selection or transitions argument given as text is parsed,
// so a test can write the steps as a raw string; null, a number or a ready JSON value goes in
// unchanged, which is how the "selection not a list" case gets its 5. Text that is not valid JSON
// throws here, before the check runs.
Json rule(const std::string& bloc, const std::string& label, Json warning, Json critical, Json selection,
          Json transitions = nullptr, Json scope = nullptr) {
  Json r = {{"bloc_title", bloc},
            {"line_label", label},
            {"warning_threshold", warning},
            {"critical_threshold", critical},
            {"field_selection", selection.is_string() ? Json::parse(selection.get<std::string>()) : selection},
            {"transitions", transitions.is_string() ? Json::parse(transitions.get<std::string>()) : transitions},
            {"bloc_scope", scope}};
  return r;
}

// The thresholds of 10 and 20 leave room for the few new records the tests add, so this rule's own
// line stays OK and does not affect the verdict under test.
Json new_inclusions_rule(const std::string& bloc = "Structure") {
  return rule(bloc, "New Inclusions", 10, 20, R"([["include", "Patient_Identification.Patient_Id"]])");
}

// The key is a JSON value rather than a string so that tests can pass null, 0, false, a list or a
// fraction as Patient_Id. Without a second argument Lab is an empty object, not absent.
Json record(Json key, Json lab = Json::object()) {
  return Json{{"Patient_Identification", {{"Patient_Id", key}}}, {"Lab", lab}};
}

// A false `critical` covers both a pass and a warning; tests that need to tell these apart look at
// the mark and colour in `output`.
struct Run {
  bool critical;
  std::string output;
};

// The records are compared read in place, as the collection and the
// check-only modes hold them.
Run compare(const Json& current, const Json& previous, const std::vector<Json>& rules, bool debug = false) {
  console::RecordingConsole out;
  std::vector<RegressionRule> typed;
  // Rules go through regression_rule_of instead of being filled in by hand, so malformed
  // selections and the `_config_error` flag reach the check by way of the same JSON form.
  for (const Json& rule : rules) typed.push_back(regression_rule_of(rule));
  const CheckVerdict verdict = compare_inclusions(out, CompactJsonList::from_array(current),
                                                  CompactJsonList::from_array(previous), typed, debug);
  return {verdict == CheckVerdict::Critical, styled_output(out)};
}

// Separates two kinds of failure. An absent rule, a selection of 5 and a step whose selector has
// no dot all give the "not found or has no valid field_selection" message. A readable selection
// that yields no usable key gives "Error determining key field" with its reason: `[]` is well
// formed but produces no candidates, and a null Patient_Id in the first current record leaves the
// only candidate without a value on both sides.
TEST(NonRegressionKeyField, FailuresAreCriticalWithTheirReason) {
  const Json one = Json::array({record("P1")});
  struct Case {
    const char* what;
    std::vector<Json> rules;
    Json current, previous;
    std::string output;
  } cases[] = {
      {"no New Inclusions rule", {rule("S", "Other", 0, 0, "[]")}, one, one,
       "<critical>Error: 'New Inclusions' rule not found or has no valid field_selection</critical>\n"},
      {"empty previous list", {new_inclusions_rule()}, one, Json::array(),
       "<critical>Error determining key field: Cannot determine key field: empty inclusion lists</critical>\n"},
      {"empty current list", {new_inclusions_rule()}, Json::array(), one,
       "<critical>Error determining key field: Cannot determine key field: empty inclusion lists</critical>\n"},
      {"malformed selection", {rule("S", "New Inclusions", 0, 0, R"([["include", "nodot"]])")}, one, one,
       "<critical>Error: 'New Inclusions' rule not found or has no valid field_selection</critical>\n"},
      {"selection not a list", {rule("S", "New Inclusions", 0, 0, Json(5))}, one, one,
       "<critical>Error: 'New Inclusions' rule not found or has no valid field_selection</critical>\n"},
      {"empty selection", {rule("S", "New Inclusions", 0, 0, "[]")}, one, one,
       "<critical>Error determining key field: field_selection produced no candidate fields. Config: []</critical>\n"},
      {"selection matching nothing", {rule("S", "New Inclusions", 0, 0, R"([["include", "Nope.*"]])")}, one, one,
       "<critical>Error determining key field: field_selection produced no candidate fields. Config: "
       "[['include', 'Nope.*']]</critical>\n"},
      {"no value in both samples", {new_inclusions_rule()}, Json::array({record(nullptr)}), one,
       "<critical>Error determining key field: No field in field_selection has values in both first new and old "
       "inclusion. Candidates from pipeline: [('Patient_Identification', 'Patient_Id')]. Verify field_selection config "
       "or data has proper values.</critical>\n"},
  };
  for (const auto& c : cases) {
    auto run = compare(c.current, c.previous, c.rules);
    EXPECT_TRUE(run.critical) << c.what;
    // The whole output is compared, so the error has to be the only thing printed: no "Using key
    // field" line before it and no bloc after it.
    EXPECT_EQ(run.output, c.output) << c.what;
  }
}

// Candidates are tried as A.k, A.m, B.id. A.k drops out because it is null in the current record,
// although the previous one holds 1. A.m holds "" and "undefined", and both count as values here,
// so it wins before B.id is reached. Only null rules a field out in this example, not
// empty-looking text.
TEST(NonRegressionKeyField, FirstCandidateInNameOrderWithValuesOnBothSides) {
  Json selection = Json::parse(R"([["include", "*.*"]])");
  Json current = Json::array({{{"B", {{"id", "x"}}}, {"A", {{"k", nullptr}, {"m", ""}}}}});
  Json previous = Json::array({{{"A", {{"k", 1}, {"m", "undefined"}}}, {"B", {{"id", "y"}}}}});
  const RegressionRule new_inclusions = regression_rule_of({{"field_selection", selection}});
  auto outcome = get_key_field_from_new_inclusions_rule(&new_inclusions, current, previous);
  ASSERT_TRUE(outcome.key);
  EXPECT_EQ(outcome.key->group, "A");
  EXPECT_EQ(outcome.key->field, "m");
}

// Worked example for the four special counts. The keys 0, "" and false are dropped, so P3 is the
// only new inclusion and P9 the only deleted one. Field counts come from the pairs P1, P2 and P4
// and count distinct fields, not occurrences: Lab.old1 is gone from two records yet adds one to
// "Deleted Fields: 2". In P4 the previous Lab is text, so it has no fields and Lab.a counts as
// new. The rules' selections, null or `[]`, play no part in these counts.
TEST(NonRegressionSpecialRules, CountNewAndDeletedInclusionsAndFields) {
  Json current = Json::array({
      record("P1", {{"a", 1}, {"new1", 1}}),
      record("P2", {{"a", 1}}),
      record("P3"),
      record(0), record(""), record(false),
      {{"Patient_Identification", {{"Patient_Id", "P4"}}}, {"Lab", {{"a", 1}}}, {"Extra", {{"e1", 1}, {"e2", 2}}}},
  });
  Json previous = Json::array({
      record("P1", {{"a", 1}, {"old1", 1}}),
      record("P2", {{"a", 1}, {"old1", 1}}),
      record("P9"),
      {{"Patient_Identification", {{"Patient_Id", "P4"}}}, {"Lab", "text"}, {"Gone", {{"g", 1}}}},
  });
  std::vector<Json> rules = {new_inclusions_rule(), rule("Structure", "Deleted Inclusions", 0, 5, nullptr),
                             rule("Structure", "New Fields", 0, 5, nullptr), rule("Structure", "Deleted Fields", 0, 5, "[]")};
  auto run = compare(current, previous, rules);
  EXPECT_FALSE(run.critical);
  // The detail lines run from the highest number of inclusions down, then by name: Lab.old1 with 2
  // comes before Gone.g with 1, while the four new fields, all with 1, are in name order. They are
  // printed although debug is off.
  EXPECT_EQ(run.output,
            "<dim>Using key field: Patient_Identification.Patient_Id</dim>\n"
            "\n"
            "⚠ <bold-yellow>Structure</bold-yellow>\n"
            "  ✓ <green>New Inclusions: 1</green>\n"
            "  ⚠ <yellow>Deleted Inclusions: 1</yellow>\n"
            "  ⚠ <yellow>New Fields: 4</yellow>\n"
            "    Extra.e1 (1 inclusions)\n"
            "    Extra.e2 (1 inclusions)\n"
            "    Lab.a (1 inclusions)\n"
            "    Lab.new1 (1 inclusions)\n"
            "  ⚠ <yellow>Deleted Fields: 2</yellow>\n"
            "    Lab.old1 (2 inclusions)\n"
            "    Gone.g (1 inclusions)\n"
            "\n");
}

// The last record with a key is the one compared. If the first P1 were kept, v would go from
// "same" to "changed", and a count of 1 over a critical threshold of 0 would make the run
// critical. The duplicate does not count as a new inclusion either.
TEST(NonRegressionSpecialRules, ALaterRecordWithTheSameKeyReplacesTheEarlier) {
  Json current = Json::array({record("P1", {{"v", "changed"}}), record("P1", {{"v", "same"}})});
  Json previous = Json::array({record("P1", {{"v", "same"}})});
  std::vector<Json> rules = {new_inclusions_rule(),
                             rule("Lab", "Changes", 0, 0, R"([["include", "Lab.*"]])", R"([["include", "*.*", "*", "*"]])")};
  auto run = compare(current, previous, rules);
  EXPECT_FALSE(run.critical);
  EXPECT_NE(run.output.find("<green>New Inclusions: 0</green>"), std::string::npos);
  // The blank line directly after the heading shows that the Lab bloc has no lines: its one rule
  // is OK, and OK lines are printed only under Structure.
  EXPECT_NE(run.output.find("✓ <bold-green>Lab</bold-green>\n\n"), std::string::npos);
}

// Three inclusions in both sets: P1 changes a and b, P2 only a, P3 nothing.
struct ScopeFixture {
  Json current = Json::array({record("P1", {{"a", "x2"}, {"b", "y2"}}), record("P2", {{"a", "x2"}, {"b", "y"}}),
                              record("P3", {{"a", "x"}, {"b", "y"}})});
  Json previous = Json::array({record("P1", {{"a", "x"}, {"b", "y"}}), record("P2", {{"a", "x"}, {"b", "y"}}),
                               record("P3", {{"a", "x"}, {"b", "y"}})});
};

TEST(NonRegressionNormalRules, ScopeAndTransitionsDecideWhatCounts) {
  ScopeFixture f;
  struct Case {
    const char* what;
    Json selection, transitions, scope;
    std::string line;
  } cases[] = {
      {"any, one checked field is enough", R"([["include", "Lab.*"]])", R"([["include", "Lab.a", "*", "*"]])", "any",
       "Count: 2"},
      {"all, every changed field must be checked", R"([["include", "Lab.*"]])", R"([["include", "Lab.a", "*", "*"]])",
       "all", "Count: 1"},
      {"no scope means any", R"([["include", "Lab.*"]])", R"([["include", "Lab.a", "*", "*"]])", nullptr, "Count: 2"},
      {"selection narrows the candidates for all", R"([["include", "Lab.a"]])", R"([["include", "*.*", "*", "*"]])", "all",
       "Count: 2"},
      {"no transitions never count", R"([["include", "Lab.*"]])", nullptr, "any", "Count: 0"},
      {"from value must match", R"([["include", "Lab.*"]])", R"([["include", "*.*", "y", "*"]])", "any", "Count: 1"},
      {"exclude after include", R"([["include", "Lab.*"]])", R"([["include", "*.*", "*", "*"], ["exclude", "Lab.a", "*", "*"]])",
       "any", "Count: 1"},
      {"empty selection", "[]", R"([["include", "*.*", "*", "*"]])", "any", "Count: 0"},
  };
  for (const auto& c : cases) {
    // The critical threshold of 99 is out of reach for three records and the bloc is Structure, so
    // the Count line is printed for each case, zero included.
    std::vector<Json> rules = {new_inclusions_rule(), rule("Structure", "Count", 0, 99, c.selection, c.transitions, c.scope)};
    auto run = compare(f.current, f.previous, rules);
    // The closing "</" ends the number, so "Count: 2" cannot match a longer one such as "Count:
    // 20".
    EXPECT_NE(run.output.find(c.line + "</"), std::string::npos) << c.what << "\n" << run.output;
  }
}

// Without the flag this rule would count P1 and P2, and 2 over a critical threshold of 0 would
// fail the run. With `_config_error` set it reports 0 and is graded OK, so a rule marked as
// wrongly configured cannot make the check critical.
TEST(NonRegressionNormalRules, AFlaggedRuleCountsNothing) {
  ScopeFixture f;
  Json flagged = rule("Structure", "Count", 0, 0, R"([["include", "Lab.*"]])", R"([["include", "*.*", "*", "*"]])");
  flagged["_config_error"] = true;
  auto run = compare(f.current, f.previous, {new_inclusions_rule(), flagged});
  EXPECT_FALSE(run.critical);
  EXPECT_NE(run.output.find("<green>Count: 0</green>"), std::string::npos);
}

// Moves among null, "" and "undefined" are not changes: a goes from "" to "undefined" and b from
// null to "", and neither is listed. "N/A" is an ordinary value, so c going from "N/A" to
// "undefined" is the one change, and P1 is counted for it.
TEST(NonRegressionNormalRules, UndefinedLikeChangesAreNoChanges) {
  Json current = Json::array({record("P1", {{"a", "undefined"}, {"b", ""}, {"c", "undefined"}})});
  Json previous = Json::array({record("P1", {{"a", ""}, {"b", nullptr}, {"c", "N/A"}})});
  auto run = compare(current, previous,
                     {new_inclusions_rule(), rule("Structure", "Count", 0, 0, R"([["include", "*.*"]])",
                                                  R"([["include", "*.*", "*", "*"]])")},
                     true);
  // Debug is on for this run because the count alone would not show which field caused it; the
  // lines for single fields appear only in that mode.
  EXPECT_NE(run.output.find("Count: 1"), std::string::npos);
  EXPECT_NE(run.output.find("        - Lab.c: 'N/A' → 'undefined'\n"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("Lab.a"), std::string::npos);
  EXPECT_EQ(run.output.find("Lab.b"), std::string::npos);
}

// A count must exceed a threshold to trigger it. With 2 and 5, a count of 2 is still OK, 3 to 5
// warn and 6 is critical. The critical threshold is written as 5.0 to cover a fractional number
// next to a whole one.
TEST(NonRegressionGrading, ThresholdsAreExclusive) {
  struct Case {
    int changed;
    const char* expected;
    bool critical;
  } cases[] = {{2, "✓ <green>Count: 2</green>", false},
               {3, "⚠ <yellow>Count: 3</yellow>", false},
               {5, "⚠ <yellow>Count: 5</yellow>", false},
               {6, "✗ <red>Count: 6</red>", true}};
  for (const auto& c : cases) {
    Json current = Json::array(), previous = Json::array();
    for (int i = 0; i < 8; ++i) {
      const std::string key = fmt::format("P{}", i);
      // The first c.changed records go from 0 to 1 and the others stay at 0, so the count equals
      // c.changed.
      current.push_back(record(key, {{"v", i < c.changed ? 1 : 0}}));
      previous.push_back(record(key, {{"v", 0}}));
    }
    auto run = compare(current, previous,
                       {new_inclusions_rule(), rule("Structure", "Count", 2, 5.0, R"([["include", "Lab.v"]])",
                                                    R"([["include", "*.*", "*", "*"]])")});
    EXPECT_EQ(run.critical, c.critical) << c.changed;
    EXPECT_NE(run.output.find(c.expected), std::string::npos) << c.changed << "\n" << run.output;
  }
}

// Blocs follow the first rule that names them, so the Values rules are gathered in one bloc ahead
// of Structure even though others stand between them in the list. Quiet prints only its heading,
// and "W calm", with a count of 1 under its warning threshold of 5, is left out even in debug
// mode. The heading takes the worst grade among its lines, here critical from "W changes".
TEST(NonRegressionBlocs, BlocsInFirstAppearanceOrderWithOnlyNonOkLinesOutsideStructure) {
  Json current = Json::array({record("P1", {{"v", 1}, {"w", 1}}), record("P2", {{"v", 1}, {"w", 0}})});
  Json previous = Json::array({record("P1", {{"v", 0}, {"w", 0}}), record("P2", {{"v", 0}, {"w", 0}})});
  const char* all = R"([["include", "*.*", "*", "*"]])";
  std::vector<Json> rules = {
      rule("Values", "V changes", 0, 5, R"([["include", "Lab.v"]])", all),
      new_inclusions_rule(),
      rule("Quiet", "Nothing", 0, 0, R"([["include", "Lab.none"]])", all),
      rule("Values", "W changes", 5, 0, R"([["include", "Lab.w"]])", all),
      rule("Values", "W calm", 5, 10, R"([["include", "Lab.w"]])", all),
      rule("Structure", "Deleted Inclusions", 0, 0, nullptr),
  };
  auto run = compare(current, previous, rules, true);
  EXPECT_TRUE(run.critical);
  EXPECT_EQ(run.output,
            "<dim>Using key field: Patient_Identification.Patient_Id</dim>\n"
            "\n"
            "✗ <critical>Values</critical>\n"
            "  ⚠ <yellow>V changes: 2</yellow>\n"
            "      <dim>Patient_Id: P1</dim>\n"
            "        - Lab.v: 0 → 1\n"
            "      <dim>Patient_Id: P2</dim>\n"
            "        - Lab.v: 0 → 1\n"
            "  ✗ <red>W changes: 1</red>\n"
            "      <dim>Patient_Id: P1</dim>\n"
            "        - Lab.w: 0 → 1\n"
            "\n"
            "✓ <bold-green>Structure</bold-green>\n"
            "  ✓ <green>New Inclusions: 0</green>\n"
            "  ✓ <green>Deleted Inclusions: 0</green>\n"
            "\n"
            "✓ <bold-green>Quiet</bold-green>\n"
            "\n");
}

// Values are printed in Python style: True and None, single-quoted strings that switch to double
// quotes when the text holds an apostrophe, and 2.0 keeping its decimal. Fields come out in name
// order, b to t, although the record lists t first. All five changes belong to one record, so the
// count is 1: a rule counts inclusions, not fields.
TEST(NonRegressionBlocs, DebugDetailsShowPrintedForms) {
  Json current = Json::array({record("P1", {{"t", "new"}, {"n", 2.0}, {"b", true}, {"l", {1, "x"}}, {"m", {{"k", nullptr}}}})});
  Json previous = Json::array({record("P1", {{"t", "it's"}, {"n", 3}, {"b", false}, {"l", Json::array()}, {"m", "undefined"}})});
  auto run = compare(current, previous,
                     {new_inclusions_rule(), rule("Structure", "All", 0, 0, R"([["include", "*.*"]])",
                                                  R"([["include", "*.*", "*", "*"]])")},
                     true);
  EXPECT_NE(run.output.find("  ✗ <red>All: 1</red>\n"
                            "      <dim>Patient_Id: P1</dim>\n"
                            "        - Lab.b: False → True\n"
                            "        - Lab.l: [] → [1, 'x']\n"
                            "        - Lab.m: 'undefined' → {'k': None}\n"
                            "        - Lab.n: 3 → 2.0\n"
                            "        - Lab.t: \"it's\" → 'new'\n"),
            std::string::npos)
      << run.output;
  // The same data with debug off, to show that the per-record details depend on the switch.
  auto quiet = compare(current, previous,
                       {new_inclusions_rule(), rule("Structure", "All", 0, 0, R"([["include", "*.*"]])",
                                                    R"([["include", "*.*", "*", "*"]])")},
                       false);
  EXPECT_EQ(quiet.output.find("Patient_Id: P1"), std::string::npos);
}

// Keys of different JSON kinds have to be sorted and matched together without an error. The
// numbers 10.0 and 10 pair up, as do "a" and the list [1], which leaves "b" and 2 as new and true
// as deleted.
TEST(NonRegressionKeys, MixedKeyKindsAreOrderedWithoutStopping) {
  Json current = Json::array({record("b"), record(2), record("a"), record(Json::array({1})), record(10.0)});
  Json previous = Json::array({record(10), record("a"), record(Json::array({1})), record(true)});
  auto run = compare(current, previous,
                     {new_inclusions_rule(), rule("Structure", "Deleted Inclusions", 0, 0, nullptr)});
  EXPECT_NE(run.output.find("New Inclusions: 2"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Deleted Inclusions: 1"), std::string::npos) << run.output;
}

// Three ways the previous file can fail, with two verdicts. A file that is absent or does not load
// skips the comparison and still passes, with the cause in `earlier_file` and `skipped`. A file
// that loads but holds something other than a list is critical.
TEST(NonRegressionFile, MissingUnreadableOrNonListPreviousFile) {
  test::WorkingFolder folder;
  console::RecordingConsole out;
  RunContext run(out, ".");
  CheckContext context(run);
  context.regression_check_config = {regression_rule_of(new_inclusions_rule())};
  auto absent = non_regression_check(context, CompactJsonList::from_array(Json::array({record("P1")})), "absent.json");
  EXPECT_EQ(absent.verdict, CheckVerdict::Passed);
  EXPECT_EQ(absent.earlier_file, EarlierFile::Missing);
  EXPECT_EQ(absent.skipped, "no earlier file 'absent.json'");
  EXPECT_EQ(styled_output(out),
            "\n<bold>═══ Non Regression Check ═══</bold>\n\n<dim>Loading old inclusions from: absent.json</dim>\n"
            "<warning>⚠ No old inclusions file found at 'absent.json', skipping non-regression check</warning>\n");

  // A new console for each case keeps its texts apart from the earlier ones, which the count of
  // texts and the check on the last text below rely on.
  console::RecordingConsole bom_out;
  RunContext bom_run(bom_out, ".");
  CheckContext bom_context(bom_run);
  bom_context.regression_check_config = context.regression_check_config;
  // A UTF-8 byte order mark in front of an otherwise valid empty list is enough for the file to be
  // reported as unreadable.
  test::write_text("bom.json", "\xEF\xBB\xBF[]");
  auto bom = non_regression_check(bom_context, CompactJsonList::from_array(Json::array({record("P1")})), "bom.json");
  EXPECT_EQ(bom.verdict, CheckVerdict::Passed);
  EXPECT_EQ(bom.earlier_file, EarlierFile::Unreadable);
  EXPECT_EQ(bom.skipped, "earlier file 'bom.json' cannot be read");
  auto texts = bom_out.texts();
  ASSERT_EQ(texts.size(), 6u);
  // Only the start of the warning is compared, since the rest is the parser's own wording. The
  // ASSERT on the size just before stops the test if indexes 4 and 5 do not exist.
  EXPECT_EQ(texts[4].rfind("⚠ Warning: Could not load JSON file 'bom.json': ", 0), 0u) << texts[4];
  EXPECT_EQ(texts[5], "⚠ No old inclusions file found at 'bom.json', skipping non-regression check");

  console::RecordingConsole map_out;
  RunContext map_run(map_out, ".");
  CheckContext map_context(map_run);
  map_context.regression_check_config = context.regression_check_config;
  // Valid JSON, but an object keyed by patient instead of a list, so loading succeeds and the
  // failure comes from the shape of the data.
  test::write_text("map.json", R"({"P1": {}})");
  auto map = non_regression_check(map_context, CompactJsonList::from_array(Json::array({record("P1")})), "map.json");
  EXPECT_EQ(map.verdict, CheckVerdict::Critical);
  EXPECT_EQ(map.earlier_file, EarlierFile::Unreadable);
  EXPECT_EQ(map_out.texts().back(), "Error: Old inclusions file 'map.json' does not hold a list of inclusion records");
}

}  // namespace
}  // namespace ov::quality_checks
