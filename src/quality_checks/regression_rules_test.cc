/*
 * Tests the rule loader on two levels: the first tests feed sheets built in memory to
 * parse_regression_rules, and the later ones call load_regression_check_config on files in a
 * temporary folder. row gives a valid rule in which a case replaces a few cells, sheet_rows puts
 * the headings on top, and sheet_of turns the rows into the reader's form. A RecordingConsole
 * keeps the printed lines, so text and style are checked along with the rules.
 */
#include "quality_checks/regression_rules.h"

#include <gtest/gtest.h>

#include "platform/run_context.h"
#include "platform/xlsx/reader.h"
#include "quality_checks/quality_checks_test_support.h"

namespace ov::quality_checks {
namespace {

using test::Rows;
using test::sheet_of;

// The column order of the sheet; row emits its cells by walking this list, so headings and cells
// stay aligned.
const std::vector<Json> kRulesHeader = {"ignore",    "bloc_title",      "line_label", "warning_threshold",
                                   "critical_threshold", "field_selection", "transitions", "bloc_scope"};

// A valid normal rule, with cells overridable by column name.
std::vector<Json> row(Json overrides = Json::object()) {
  // Both thresholds and a field_selection are given because the loader refuses a normal rule
  // without them. The nulls become absent cells in sheet_of.
  Json cells = {{"ignore", nullptr},
                {"bloc_title", "Identity"},
                {"line_label", "Changed names"},
                {"warning_threshold", 0},
                {"critical_threshold", 5},
                {"field_selection", R"([["include", "Patient.*"]])"},
                {"transitions", R"([["include", "*.*", "*", "*"]])"},
                {"bloc_scope", nullptr}};
  // row({{"bloc_scope", "all"}}) changes that one cell and keeps the other seven, and a null
  // override empties a cell. A name that is not in kRulesHeader has no effect, as the loop below
  // never asks for it.
  for (auto it = overrides.begin(); it != overrides.end(); ++it) cells[it.key()] = it.value();
  std::vector<Json> out;
  for (const auto& column : kRulesHeader) out.push_back(cells[column.get<std::string>()]);
  return out;
}

// The headings take sheet row 1, so rules[0] is row 2 and rules[1] is row 3 in the messages.
Rows sheet_rows(std::vector<std::vector<Json>> rules) {
  Rows rows{kRulesHeader};
  for (auto& r : rules) rows.push_back(std::move(r));
  return rows;
}

// The spoiled rule stands behind a valid one, hence row 3 in every message. Whole messages are
// compared, so a change of wording in the loader must be made here too. The formula "=1+1" arrives
// as text, not as 2, and is refused. The last case pins the order of checks: threshold and JSON
// are both wrong, and the threshold is reported.
TEST(RegressionRulesLoader, FatalErrorsNameTheFirstFailingRowAndCheck) {
  struct Case {
    const char* what;
    Json overrides;
    std::string message;
  } cases[] = {
      {"no label", {{"line_label", nullptr}},
       "Error in Regression_Check config, row 3: 'line_label' is mandatory when 'bloc_title' is specified."},
      {"label not a text", {{"line_label", 7}},
       "Error in Regression_Check config, row 3: 'line_label' is mandatory when 'bloc_title' is specified."},
      {"warning missing", {{"warning_threshold", nullptr}},
       "Error in Regression_Check config, row 3: 'warning_threshold' must be a number >= 0."},
      {"warning as text", {{"warning_threshold", "5"}},
       "Error in Regression_Check config, row 3: 'warning_threshold' must be a number >= 0."},
      {"warning negative", {{"warning_threshold", -1}},
       "Error in Regression_Check config, row 3: 'warning_threshold' must be a number >= 0."},
      {"critical formula", {{"critical_threshold", "=1+1"}},
       "Error in Regression_Check config, row 3: 'critical_threshold' must be a number >= 0."},
      {"bad selection JSON", {{"field_selection", "[oops"}},
       "Error in Regression_Check config, row 3, field 'field_selection': Invalid JSON format."},
      {"bad transitions JSON", {{"transitions", "{"}},
       "Error in Regression_Check config, row 3, field 'transitions': Invalid JSON format."},
      {"no selection", {{"field_selection", nullptr}},
       "Error in Regression_Check config, row 3: 'field_selection' is mandatory for rule 'Changed names'."},
      {"New Inclusions without selection", {{"line_label", "New Inclusions"}, {"field_selection", nullptr}},
       "Error in Regression_Check config, row 3: 'field_selection' is mandatory for rule 'New Inclusions'."},
      {"scope upper case", {{"bloc_scope", "ALL"}},
       "Error in Regression_Check config, row 3: 'bloc_scope' must be 'all' or 'any'."},
      {"scope empty text", {{"bloc_scope", ""}}, "Error in Regression_Check config, row 3: 'bloc_scope' must be 'all' or 'any'."},
      {"two problems: threshold before JSON", {{"warning_threshold", "x"}, {"field_selection", "[oops"}},
       "Error in Regression_Check config, row 3: 'warning_threshold' must be a number >= 0."},
  };
  for (const auto& c : cases) {
    console::RecordingConsole out;
    auto sheet = sheet_of(sheet_rows({row(), row(c.overrides)}));
    try {
      parse_regression_rules(sheet, out);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const RegressionConfigError& e) {
      EXPECT_EQ(e.what(), c.message) << c.what;
      // The calls of back() below need at least one line; ASSERT leaves the test here, where
      // EXPECT would go on to read an empty list.
      ASSERT_FALSE(out.lines().empty()) << c.what;
      EXPECT_EQ(out.lines().back().text, c.message) << c.what;
      EXPECT_EQ(out.lines().back().style, console::Style::Critical) << c.what;
    }
  }
}

// The first five of the seven rows are dropped. The first holds broken JSON and no warning
// threshold, which shows that ignoring comes before validation. The row of nulls is left out by
// sheet_of already. The next three have no usable title: none, an empty text and a number. The
// last two stay, as "keep" doesn't contain "ignore" and true is not a text.
TEST(RegressionRulesLoader, SkipsIgnoredEmptyAndUntitledRowsSilently) {
  console::RecordingConsole out;
  auto sheet = sheet_of(sheet_rows({
      row({{"ignore", "IGNORE this"}, {"field_selection", "[oops"}, {"warning_threshold", nullptr}}),
      {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
      row({{"bloc_title", nullptr}, {"line_label", nullptr}}),
      row({{"bloc_title", ""}}),
      row({{"bloc_title", 12}}),
      row({{"ignore", "keep"}}),
      row({{"ignore", true}}),
  }));
  auto rules = parse_regression_rules(sheet, out);
  EXPECT_EQ(rules.size(), 2u);
  EXPECT_TRUE(out.lines().empty());
}

// The first rule covers values that change form on the way: true becomes 1.0 and JSON text becomes
// steps. The second covers the empty side: "[]" and absent transitions are valid for a normal rule
// and raise no flag.
TEST(RegressionRulesLoader, StoresTypedRulesWithTheirParsedSteps) {
  console::RecordingConsole out;
  Rows rows = sheet_rows({row({{"warning_threshold", 2.5}, {"critical_threshold", true}, {"bloc_scope", "all"}}),
                          row({{"field_selection", "[]"}, {"transitions", nullptr}})});
  // Adds a ninth column that no rule reads, to show that it changes nothing and gives no warning.
  rows[0].push_back("note");
  rows[1].push_back("kept as is");
  auto rules = parse_regression_rules(sheet_of(rows), out);
  ASSERT_EQ(rules.size(), 2u);
  const FieldSelection& selection = rules[0].field_selection;
  ASSERT_EQ(selection.steps.size(), 1u);
  EXPECT_EQ(selection.steps[0].action, StepAction::Include);
  EXPECT_EQ(selection.steps[0].selector.group, "Patient");
  EXPECT_FALSE(selection.steps[0].selector.field) << "\"*\" is any field";
  EXPECT_FALSE(selection.empty);
  // The text is rendered from the parsed list, not copied from the cell: the JSON had double
  // quotes, the result has single ones.
  EXPECT_EQ(selection.text, "[['include', 'Patient.*']]");
  ASSERT_EQ(rules[0].transitions.size(), 1u);
  const TransitionStep& step = rules[0].transitions[0];
  EXPECT_EQ(step.action, StepAction::Include);
  EXPECT_FALSE(step.selector.group || step.selector.field);
  EXPECT_EQ(step.from.kind, ValuePattern::Kind::Any);
  EXPECT_EQ(step.to.kind, ValuePattern::Kind::Any);
  EXPECT_EQ(rules[0].warning_threshold, 2.5);
  EXPECT_EQ(rules[0].critical_threshold, 1.0);  // TRUE counts as 1
  EXPECT_TRUE(rules[0].scope_all);
  EXPECT_FALSE(rules[0].config_error);
  EXPECT_TRUE(rules[1].field_selection.steps.empty());
  EXPECT_TRUE(rules[1].field_selection.empty);
  EXPECT_EQ(rules[1].field_selection.text, "[]");
  EXPECT_TRUE(rules[1].transitions.empty());
  EXPECT_FALSE(rules[1].scope_all);
  EXPECT_FALSE(rules[1].config_error);
  EXPECT_TRUE(out.lines().empty());
}

// The spoiled rule is the only one here, so messages say row 2; step indexes start at 0. In the
// second case steps 1 and 2 are both wrong, but only step 1 is reported. The fifth case has a bad
// step in each column and gets two warnings, selection first. In the seventh, step 0 passes with 1
// and 2 as from and to, and the null action of step 1 is shown as 'None'.
TEST(RegressionRulesLoader, WarnsAboutTheFirstBadStepAndFlagsTheRule) {
  struct Case {
    Json overrides;
    std::vector<std::string> warnings;
  } cases[] = {
      {{{"field_selection", R"({"a": 1})"}},
       {"⚠ Row 2: 'field_selection' must be a JSON array of [action, selector] pairs, skipping rule"}},
      {{{"field_selection", R"([["include", "a.b"], ["include"], ["bad", "x"]])"}},
       {"⚠ Row 2: field_selection[1] must be array of 2 elements [action, selector], skipping rule"}},
      {{{"field_selection", R"([["keep", "a.b"]])"}},
       {"⚠ Row 2: field_selection[0] action must be 'include' or 'exclude', got 'keep', skipping rule"}},
      {{{"field_selection", R"([["include", "nodot"]])"}},
       {"⚠ Row 2: field_selection[0] selector must be string with dot notation (e.g., '*.*', 'group.*', "
        "'group.field'), got 'nodot', skipping rule"}},
      {{{"field_selection", R"([["include", 3]])"}, {"transitions", R"([["include", "*.*", "*"]])"}},
       {"⚠ Row 2: field_selection[0] selector must be string with dot notation (e.g., '*.*', 'group.*', "
        "'group.field'), got '3', skipping rule",
        "⚠ Row 2: transitions[0] must be array of 4 elements [action, field_selector, from, to], skipping"}},
      {{{"transitions", R"("all")"}}, {"⚠ Row 2: 'transitions' must be a JSON array, skipping this rule"}},
      {{{"transitions", R"([["include", "a.b", 1, 2], [null, "a.b", 1, 2]])"}},
       {"⚠ Row 2: transitions[1] action must be 'include' or 'exclude', got 'None', skipping"}},
      {{{"transitions", R"([["exclude", "ab", 1, 2]])"}},
       {"⚠ Row 2: transitions[0] field_selector must be string with dot notation (e.g., '*.*', 'group.*', "
        "'group.field'), got 'ab', skipping"}},
      {{{"line_label", "Deleted Fields"}, {"field_selection", R"([["include", "*.*"]])"}},
       {"⚠ Row 2: Special rule 'Deleted Fields' should have empty field_selection, got [['include', '*.*']]"}},
  };
  for (const auto& c : cases) {
    console::RecordingConsole out;
    auto rules = parse_regression_rules(sheet_of(sheet_rows({row(c.overrides)})), out);
    // The rule is still returned although the warnings speak of skipping it; config_error is what
    // marks it. ASSERT guards the rules[0] below.
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_TRUE(rules[0].config_error) << c.overrides.dump();
    EXPECT_EQ(out.texts(), c.warnings);
    for (const auto& line : out.lines()) EXPECT_EQ(line.style, console::Style::Warning);
  }
}

// Null and "[]" both count as empty for Deleted Inclusions and New Fields. New Inclusions gets
// "[]" because null would be fatal there. The second and third rules keep the default transitions,
// which are accepted for special labels too.
TEST(RegressionRulesLoader, SpecialRulesWithEmptySelectionLoadCleanly) {
  console::RecordingConsole out;
  auto rules = parse_regression_rules(
      sheet_of(sheet_rows({row({{"line_label", "Deleted Inclusions"}, {"field_selection", nullptr}, {"transitions", nullptr}}),
                           row({{"line_label", "New Fields"}, {"field_selection", "[]"}}),
                           row({{"line_label", "New Inclusions"}, {"field_selection", "[]"}})})),
      out);
  EXPECT_EQ(rules.size(), 3u);
  for (const auto& r : rules) EXPECT_FALSE(r.config_error);
  EXPECT_EQ(rules[0].kind, RuleKind::DeletedInclusions);
  EXPECT_EQ(rules[1].kind, RuleKind::NewFields);
  EXPECT_EQ(rules[2].kind, RuleKind::NewInclusions);
  EXPECT_TRUE(out.lines().empty());
}

// The second title is written as a formula and must come back as its text, not as the computed Tx,
// which depends on reading with ReadMode::Stored.
TEST(RegressionRulesLoader, LoadsTheSheetAsStoredFromTheConfigWorkbook) {
  // Comes first because the workbook is written to and read from the relative folder config, which
  // must lie inside the temporary folder.
  test::WorkingFolder folder;
  console::RecordingConsole out;
  RunContext run(out, ".");
  CheckContext context(run);
  test::write_config_workbook(sheet_rows({row(), row({{"line_label", "Formula"}, {"bloc_title", "=\"T\"&\"x\""}})}));
  load_regression_check_config(context);
  ASSERT_EQ(context.regression_check_config.size(), 2u);
  EXPECT_EQ(context.regression_check_config[1].bloc_title, "=\"T\"&\"x\"");
  EXPECT_EQ(out.texts(), std::vector<std::string>{"Loaded 2 regression check rules."});
  EXPECT_EQ(out.lines()[0].style, console::Style::Green);
}

// The first load leaves one rule. The second workbook replaces the first, and its scope "some" is
// fatal, so the throw comes before the context is assigned and the old rule must still be there.
TEST(RegressionRulesLoader, AFatalErrorKeepsThePreviousRules) {
  test::WorkingFolder folder;
  console::RecordingConsole out;
  RunContext run(out, ".");
  CheckContext context(run);
  test::write_config_workbook(sheet_rows({row()}));
  load_regression_check_config(context);
  test::write_config_workbook(sheet_rows({row({{"bloc_scope", "some"}})}));
  EXPECT_THROW(load_regression_check_config(context), RegressionConfigError);
  EXPECT_EQ(context.regression_check_config.size(), 1u);
}

// Goes through three states of the same folder: nothing written yet, a workbook whose one sheet is
// "Other", and a file that is no workbook. The first two must give RegressionConfigError, the
// third the reader's XlsxError.
TEST(RegressionRulesLoader, MissingWorkbookOrSheet) {
  test::WorkingFolder folder;
  console::RecordingConsole out;
  RunContext run(out, ".");
  CheckContext context(run);
  try {
    load_regression_check_config(context);
    ADD_FAILURE();
  } catch (const RegressionConfigError& e) {
    EXPECT_STREQ(e.what(), "Error: Configuration file not found at: config/Orvanel_Dashboard_Config.xlsx");
  }
  test::write_config_workbook(sheet_rows({row()}), "Other");
  try {
    load_regression_check_config(context);
    ADD_FAILURE();
  } catch (const RegressionConfigError& e) {
    EXPECT_STREQ(e.what(), "Error: Sheet 'Regression_Check' not found in the configuration file.");
  }
  // A damaged workbook: the reader's own error reaches the caller.
  test::write_text("config/Orvanel_Dashboard_Config.xlsx", "not a zip");
  EXPECT_THROW(load_regression_check_config(context), xlsx::XlsxError);
}

}  // namespace
}  // namespace ov::quality_checks
