/*
 * Pins the rule vocabulary from parsing to effect: selectors, selection steps, candidate pairs,
 * value equality and transition steps. Most tests write the rules as JSON text, parse them and
 * check what the typed steps then select or match, so parsing and matching are covered together.
 * Malformed steps are included to show that they have no effect.
 */
#include "quality_checks/field_rules.h"

#include <gtest/gtest.h>

namespace ov::quality_checks {
namespace {

// The row "G.f.x" fixes that only the first dot splits, and "g.f" that names are case-sensitive.
// "nodot" parses to no selector, so the expectation below stops at the empty optional and gives
// false.
TEST(FieldRules, SelectorPatterns) {
  struct Case {
    const char* selector;
    const char* group;
    const char* field;
    bool matches;
  } cases[] = {
      {"*.*", "G", "f", true},         {"G.*", "G", "f", true},      {"G.*", "H", "f", false},
      {"*.f", "H", "f", true},         {"*.f", "H", "g", false},     {"G.f", "G", "f", true},
      {"G.f", "G", "f2", false},       {"G.f.x", "G", "f.x", true},  {"g.f", "G", "f", false},
      {"nodot", "nodot", "", false},
  };
  for (const auto& c : cases) {
    auto selector = parse_field_selector(c.selector);
    EXPECT_EQ(selector && selector->matches(c.group, c.field), c.matches) << c.selector << " " << c.group << "." << c.field;
  }
}

// Meta.stamp is added by the first step and removed by the second; Meta.id is added again by the
// third. The fourth has an unknown action and must be dropped: taken as an exclusion, it would
// clear every pair.
TEST(FieldRules, SelectionPipelineLastMatchingStepDecides) {
  auto steps = parse_selection_steps(
      Json::parse(R"([["include", "*.*"], ["exclude", "Meta.*"], ["include", "Meta.id"], ["other", "*.*"]])"));
  EXPECT_TRUE(is_selected_by(steps, "Patient", "name"));
  EXPECT_FALSE(is_selected_by(steps, "Meta", "stamp"));
  EXPECT_TRUE(is_selected_by(steps, "Meta", "id"));
  EXPECT_FALSE(is_selected_by(parse_selection_steps(Json::array()), "Patient", "name"));
  EXPECT_FALSE(is_selected_by(parse_selection_steps(Json::parse(R"([["exclude", "*.*"]])")), "Patient", "name"));
  // Steps that are no [action, selector] pair of texts select nothing.
  auto malformed = parse_selection_steps(
      Json::parse(R"([["include", "*.*", "x"], [1, "*.*"], ["include", 2], ["include", "nodot"], "include"])"));
  // Each of the five steps fails for its own reason: three elements, an action that is no text, a
  // selector that is no text, a selector without a dot, and a step that is no list.
  EXPECT_TRUE(malformed.empty());
}

// Three pairs survive: "only_new" and group "n" are missing from the old record, and "c" is a text
// on the new side.
TEST(FieldRules, CandidatesArePairsOnBothSidesSortedByGroupThenField) {
  Json new_record = Json::parse(R"({"b": {"z": 1, "a": 2, "only_new": 3}, "a": {"x": 1}, "c": "text", "n": {"k": 1}})");
  Json old_record = Json::parse(R"({"a": {"x": 2}, "b": {"a": 2, "z": 0}, "c": {"k": 1}})");
  auto all = build_candidate_fields(new_record, old_record, parse_selection_steps(Json::parse(R"([["include", "*.*"]])")));
  EXPECT_EQ(all, (std::vector<FieldPair>{{"a", "x"}, {"b", "a"}, {"b", "z"}}));
  // "*.a" removes the field a of group b but leaves group a alone, since the selector's second
  // part names a field.
  auto some = build_candidate_fields(new_record, old_record,
                                     parse_selection_steps(Json::parse(R"([["include", "*.*"], ["exclude", "*.a"]])")));
  EXPECT_EQ(some, (std::vector<FieldPair>{{"a", "x"}, {"b", "z"}}));
  EXPECT_TRUE(build_candidate_fields(new_record, old_record, parse_selection_steps(Json())).empty());
  EXPECT_TRUE(build_candidate_fields(new_record, old_record, parse_selection_steps("")).empty());
}

// "N/A" is an ordinary text, not an undefined-like value. A null pointer stands for an absent
// field.
TEST(FieldRules, EqualityTreatsUndefinedLikeValuesAlike) {
  const Json empty = "", undefined = "undefined", null_value, na = "N/A", two = 2, two_real = 2.0, yes = true, one = 1;
  EXPECT_TRUE(values_are_equal(&empty, &undefined));
  EXPECT_TRUE(values_are_equal(&null_value, &empty));
  EXPECT_TRUE(values_are_equal(nullptr, &undefined));
  EXPECT_FALSE(values_are_equal(&na, &undefined));
  EXPECT_TRUE(values_are_equal(&two, &two_real));
  EXPECT_TRUE(values_are_equal(&yes, &one));
  EXPECT_FALSE(values_are_equal(&two, &empty));
}

// A null pointer in a row is an absent value. Plain patterns compare by value across types, so
// `true` matches 1 and 1.0 matches `true`; a null pattern matches an absent or a stored null
// value.
TEST(FieldRules, TransitionKeywordsAndPlainValues) {
  const Json a = "a", b = "b", empty = "", null_value, one = 1, yes = true;
  struct Case {
    const Json* old_value;
    const Json* new_value;
    Json from, to;
    bool matches;
  } cases[] = {
      {&a, &b, "*", "*", true},
      {&a, &empty, "*defined", "*undefined", true},
      {&a, &empty, "*defined", "*defined", false},
      {nullptr, &a, "*undefined", "*defined", true},
      {&a, &b, "a", "b", true},
      {&a, &b, "b", "*", false},
      {&one, &a, true, "*", true},
      {&yes, &a, 1.0, "*", true},
      {nullptr, &a, nullptr, "*", true},
      {&null_value, &a, nullptr, "*", true},
      {&empty, &a, nullptr, "*", false},
      {&empty, &a, "", "*", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(transition_matches(c.old_value, c.new_value, parse_value_pattern(c.from), parse_value_pattern(c.to)), c.matches)
        << c.from.dump() << " -> " << c.to.dump();
}

TEST(FieldRules, LaterTransitionStepsOverrideEarlierOnes) {
  const Json a = "a", b = "b", undefined = "undefined";
  std::vector<ChangeRecord> changes = {{"Lab", "x", &a, &undefined}, {"Lab", "y", &a, &b}, {"Visit", "x", &a, &undefined}};
  // Runs the parsed steps in order over the same change list, so the flags left by the first call
  // carry over to the second.
  auto apply = [&changes](const char* steps) {
    for (const TransitionStep& step : parse_transition_steps(Json::parse(steps))) apply_pipeline_step(changes, step);
  };
  // All three changes are checked first. The exclusion then clears only Lab.x: Lab.y still has a
  // defined new value, and Visit.x is in another group.
  apply(R"([["include", "*.*", "*", "*"], ["exclude", "Lab.*", "*defined", "*undefined"]])");
  EXPECT_FALSE(changes[0].checked);
  EXPECT_TRUE(changes[1].checked);
  EXPECT_TRUE(changes[2].checked);
  // An unknown action, a fifth element and a numeric selector each void their step. Either
  // exclusion would have cleared Lab.y, so its flag shows that they were dropped.
  apply(R"([["ignore", "*.*", "*", "*"], ["exclude", "*.*", "*", "*", "extra"], ["exclude", 3, "*", "*"]])");
  EXPECT_TRUE(changes[1].checked);
}

}  // namespace
}  // namespace ov::quality_checks
