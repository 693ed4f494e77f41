/*
 * Checks the custom functions by giving them small JSON records and comparing the result with an
 * expected JSON text. Most tests are tables handed to run_cases, which goes through the one-shot
 * execute_custom_function, so argument parsing and evaluation are exercised together.
 * Configuration errors are expected as ordinary text results beginning with "$$$$", not as
 * exceptions. The other tests call resolve_value, get_value_from_inclusion and the parse and
 * evaluate pair directly, the last with one parsed function shared by eight threads.
 */
#include "dashboard/mapping/custom_functions.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace ov {
namespace {

// A result that stands for "no value at all" (a reference to a missing field).
const char* const ABSENT = "<absent>";

// One table row. The record, args and expected texts are parsed as JSON, so an expected text
// carries its own quotes: R"("Oui")" is the text Oui, while "1" is the number 1. The function name
// is used as it stands, and a null pointer there means an empty source_id cell.
struct Case {
  const char* label;
  const char* record;  // JSON text of the inclusion record
  const char* function;
  const char* args;      // JSON text of the argument list
  const char* expected;  // JSON text of the result, or ABSENT
};

// Keeps "no value" and a stored null apart: an empty optional gives <absent>, a JSON null gives
// null. A JSON text is dumped with its quotes, so no text result can be mistaken for ABSENT.
std::string describe(const std::optional<Json>& result) { return result ? result->dump() : ABSENT; }

// Goes on to the next row after a mismatch, because EXPECT_EQ records the failure without leaving
// the function; the label tells which row it was.
void run_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    Json record = Json::parse(c.record);
    // The pointer is tested first because a JSON text cannot be built from a null pointer; Json()
    // is the JSON null that parse_custom_function takes for an empty cell.
    Json name = c.function ? Json(c.function) : Json();
    auto result = execute_custom_function(name, Json::parse(c.args), record);
    // ABSENT is not JSON, so it must be recognised before parsing. Parsing and dumping again gives
    // both sides the same spacing, so {"a": 1} matches {"a":1}. Number kinds still differ in the
    // dumped text: an expected 1 does not match a result of 1.0.
    std::string expected = c.expected == std::string(ABSENT) ? ABSENT : Json::parse(c.expected).dump();
    EXPECT_EQ(describe(result), expected) << c.label;
  }
}

// An undefined operand chooses neither branch of is_true and is_false; the whole result is then
// "undefined". is_defined and is_undefined do choose a branch for it, since that is the very thing
// they test. "N/A" and the empty text count as defined.
TEST(CustomFunctionIfThenElse, SingleOperandOperators) {
  // Arguments three and four are the results for a test that holds and one that fails. With
  // Has_Surgery at 1, is_true finds a number and not the boolean true, so "$Non" is taken and
  // gives Non. In the same way is_false on 0 gives the fourth argument, 2.
  run_cases({
      {"is_true on true", R"({"G": {"Has_Surgery": true}})", "if_then_else",
       R"(["is_true", "Has_Surgery", "$Oui", "$Non"])", R"("Oui")"},
      {"is_true on false", R"({"G": {"Has_Surgery": false}})", "if_then_else",
       R"(["is_true", "Has_Surgery", "$Oui", "$Non"])", R"("Non")"},
      {"is_true on N/A", R"({"G": {"Has_Surgery": "N/A"}})", "if_then_else",
       R"(["is_true", "Has_Surgery", "$Oui", "$Non"])", R"("Non")"},
      {"is_true on 1 is not true", R"({"G": {"Has_Surgery": 1}})", "if_then_else",
       R"(["is_true", "Has_Surgery", "$Oui", "$Non"])", R"("Non")"},
      {"is_true on missing field", R"({"G": {}})", "if_then_else", R"(["is_true", "Has_Surgery", "$Oui", "$Non"])",
       R"("undefined")"},
      {"is_true on null", R"({"G": {"Has_Surgery": null}})", "if_then_else",
       R"(["is_true", "Has_Surgery", "$Oui", "$Non"])", R"("undefined")"},
      {"is_true on undefined", R"({"G": {"Has_Surgery": "undefined"}})", "if_then_else",
       R"(["is_true", "Has_Surgery", "$Oui", "$Non"])", R"("undefined")"},
      {"is_false on false", R"({"G": {"F": false}})", "if_then_else", R"(["is_false", "F", 1, 2])", "1"},
      {"is_false on true", R"({"G": {"F": true}})", "if_then_else", R"(["is_false", "F", 1, 2])", "2"},
      {"is_false on 0 is not false", R"({"G": {"F": 0}})", "if_then_else", R"(["is_false", "F", 1, 2])", "2"},
      {"is_false on missing", R"({})", "if_then_else", R"(["is_false", "F", 1, 2])", R"("undefined")"},
      {"is_true on a literal boolean", R"({})", "if_then_else", R"(["is_true", true, "$y", "$n"])", R"("y")"},
      {"is_defined on a literal", R"({})", "if_then_else", R"(["is_defined", "$x", true, false])", "true"},
      {"is_defined on N/A", R"({"G": {"F": "N/A"}})", "if_then_else", R"(["is_defined", "F", true, false])", "true"},
      {"is_defined on missing", R"({})", "if_then_else", R"(["is_defined", "F", true, false])", "false"},
      {"is_defined on null operand", R"({})", "if_then_else", R"(["is_defined", null, true, false])", "false"},
      {"is_undefined on undefined", R"({"G": {"F": "undefined"}})", "if_then_else",
       R"(["is_undefined", "F", true, false])", "true"},
      {"is_undefined on null field", R"({"G": {"F": null}})", "if_then_else", R"(["is_undefined", "F", true, false])",
       "true"},
      {"is_undefined on empty text", R"({"G": {"F": ""}})", "if_then_else", R"(["is_undefined", "F", true, false])",
       "false"},
  });
}

// An undefined side ends the comparison with "undefined" under != as well as ==, so a missing
// field does not count as different from a given text.
TEST(CustomFunctionIfThenElse, Comparisons) {
  // Numbers compare by value, so 1 equals 1.0, and a boolean compares as a number, so true equals
  // 1, although is_true rejects a 1. Texts must agree in case: "inclus" is not "Inclus".
  run_cases({
      {"== undefined status", R"({"G": {"Status": "undefined"}})", "if_then_else",
       R"(["==", "Status", "$Inclus", true, false])", R"("undefined")"},
      {"== missing status", R"({})", "if_then_else", R"(["==", "Status", "$Inclus", true, false])", R"("undefined")"},
      {"== equal text", R"({"G": {"Status": "Inclus"}})", "if_then_else", R"(["==", "Status", "$Inclus", true, false])",
       "true"},
      {"== other text", R"({"G": {"Status": "inclus"}})", "if_then_else", R"(["==", "Status", "$Inclus", true, false])",
       "false"},
      {"== whole and fractional", R"({"G": {"Score": 1}})", "if_then_else",
       R"(["==", "Score", 1.0, "$same", "$other"])", R"("same")"},
      {"== boolean and number", R"({"G": {"Flag": true}})", "if_then_else", R"(["==", "Flag", 1, "$same", "$other"])",
       R"("same")"},
      {"== two fields", R"({"G": {"A": 2, "B": 2.0}})", "if_then_else", R"(["==", "A", "B", "$same", "$other"])",
       R"("same")"},
      {"!= differing", R"({"G": {"A": "x"}})", "if_then_else", R"(["!=", "A", "$y", "$diff", "$same"])", R"("diff")"},
      {"!= equal", R"({"G": {"A": "y"}})", "if_then_else", R"(["!=", "A", "$y", "$diff", "$same"])", R"("same")"},
      {"!= undefined right side", R"({"G": {"A": "y"}})", "if_then_else", R"(["!=", "A", "Missing", "$diff", "$same"])",
       R"("undefined")"},
  });
}

// all_true accepts more than the boolean true: the text "No" passes because it is not empty, while
// 0 and "" fail. An undefined field outweighs a false one, so A at false with B missing gives
// "undefined" and not the fourth argument.
TEST(CustomFunctionIfThenElse, FieldListOperators) {
  // List entries are field names as they stand: "$A" here reads the field $A, while as a plain
  // operand it would be the literal text A. An empty list satisfies both operators. For
  // all_defined a missing field is a failed test, not an undefined result.
  run_cases({
      {"all_true with a non-empty text", R"({"G": {"A": true, "B": "No"}})", "if_then_else",
       R"(["all_true", ["A", "B"], "$yes", "$no"])", R"("yes")"},
      {"all_true with 0", R"({"G": {"A": true, "B": 0}})", "if_then_else", R"(["all_true", ["A", "B"], "$yes", "$no"])",
       R"("no")"},
      {"all_true with an empty text", R"({"G": {"A": ""}})", "if_then_else", R"(["all_true", ["A"], "$yes", "$no"])",
       R"("no")"},
      {"all_true with a missing field", R"({"G": {"A": true}})", "if_then_else",
       R"(["all_true", ["A", "B"], "$yes", "$no"])", R"("undefined")"},
      {"all_true: undefined wins over an earlier false", R"({"G": {"A": false}})", "if_then_else",
       R"(["all_true", ["A", "B"], "$yes", "$no"])", R"("undefined")"},
      {"all_true names are never literals", R"({"G": {"$A": true}})", "if_then_else",
       R"(["all_true", ["$A"], "$yes", "$no"])", R"("yes")"},
      {"all_true over an empty list", R"({})", "if_then_else", R"(["all_true", [], "$yes", "$no"])", R"("yes")"},
      {"all_defined over an empty list", R"({})", "if_then_else", R"(["all_defined", [], "$yes", "$no"])", R"("yes")"},
      {"all_defined with N/A", R"({"G": {"A": "N/A", "B": 0}})", "if_then_else",
       R"(["all_defined", ["A", "B"], "$yes", "$no"])", R"("yes")"},
      {"all_defined with a missing field", R"({"G": {"A": 1}})", "if_then_else",
       R"(["all_defined", ["A", "B"], "$yes", "$no"])", R"("no")"},
  });
}

// The chosen operand comes back with its JSON kind unchanged, maps and lists included. A reference
// that finds nothing gives no value at all, which is not the same result as the text "undefined"
// that an undefined tested operand produces.
TEST(CustomFunctionIfThenElse, ResultOperands) {
  // Only the first "$" is removed: "$$x" gives "$x" and a lone "$" gives the empty text. In the
  // last row V is in both groups, and the 1 of G1 is taken because G1 comes first in the record.
  run_cases({
      {"copy of another field", R"({"G": {"F": true, "Name": "Dupont"}})", "if_then_else",
       R"(["is_true", "F", "Name", "$x"])", R"("Dupont")"},
      {"copy of a map", R"({"G": {"F": true, "M": {"a": 1}}})", "if_then_else", R"(["is_true", "F", "M", "$x"])",
       R"({"a": 1})"},
      {"reference to a missing field", R"({"G": {"F": true}})", "if_then_else", R"(["is_true", "F", "Nowhere", "$x"])",
       ABSENT},
      {"null operand", R"({"G": {"F": true}})", "if_then_else", R"(["is_true", "F", null, "$x"])", ABSENT},
      {"lone dollar", R"({"G": {"F": true}})", "if_then_else", R"(["is_true", "F", "$", "$x"])", R"("")"},
      {"double dollar", R"({"G": {"F": true}})", "if_then_else", R"(["is_true", "F", "$$x", "$x"])", R"("$x")"},
      {"number", R"({"G": {"F": false}})", "if_then_else", R"(["is_true", "F", 1, 2.5])", "2.5"},
      {"a list operand is a literal", R"({"G": {"F": true}})", "if_then_else", R"(["is_true", "F", ["a", "b"], 0])",
       R"(["a", "b"])"},
      {"the earlier group wins", R"({"G1": {"F": true, "V": 1}, "G2": {"V": 2}})", "if_then_else",
       R"(["is_true", "F", "V", 0])", "1"},
  });
}

// The operator counts as an argument, and the general minimum of four is checked before the
// operator's own number. So == with three arguments reports the if_then_else minimum, while ==
// with four passes that check and reports that == requires five.
TEST(CustomFunctionIfThenElse, ArgumentErrors) {
  // The records are empty because these results come from the arguments alone. An operator that is
  // not a text is still named in the message, so 3 gives "Unknown Operator: 3". Null arguments
  // give the same message as an empty list.
  run_cases({
      {"== with four", R"({})", "if_then_else", R"(["==", "A", "B", 1])",
       R"("$$$$ Argument Error: == requires 5 arguments")"},
      {"== with three", R"({})", "if_then_else", R"(["==", "A", "B"])",
       R"("$$$$ Argument Error: if_then_else requires at least 4 arguments")"},
      {"!= with six", R"({})", "if_then_else", R"(["!=", "A", "B", 1, 2, 3])",
       R"("$$$$ Argument Error: != requires 5 arguments")"},
      {"is_true with five", R"({})", "if_then_else", R"(["is_true", "A", 1, 2, 3])",
       R"("$$$$ Argument Error: is_true requires 4 arguments")"},
      {"is_false with five", R"({})", "if_then_else", R"(["is_false", "A", 1, 2, 3])",
       R"("$$$$ Argument Error: is_false requires 4 arguments")"},
      {"is_defined with five", R"({})", "if_then_else", R"(["is_defined", "A", 1, 2, 3])",
       R"("$$$$ Argument Error: is_defined requires 4 arguments")"},
      {"is_undefined with five", R"({})", "if_then_else", R"(["is_undefined", "A", 1, 2, 3])",
       R"("$$$$ Argument Error: is_undefined requires 4 arguments")"},
      {"all_true with five", R"({})", "if_then_else", R"(["all_true", [], 1, 2, 3])",
       R"("$$$$ Argument Error: all_true requires 4 arguments")"},
      {"all_defined with five", R"({})", "if_then_else", R"(["all_defined", [], 1, 2, 3])",
       R"("$$$$ Argument Error: all_defined requires 4 arguments")"},
      {"all_true without a list", R"({})", "if_then_else", R"(["all_true", "A", 1, 2])",
       R"("$$$$ Argument Error: all_true requires arg1 to be a list of field names")"},
      {"all_defined without a list", R"({})", "if_then_else", R"(["all_defined", "A", 1, 2])",
       R"("$$$$ Argument Error: all_defined requires arg1 to be a list of field names")"},
      {"unknown operator", R"({})", "if_then_else", R"(["<>", "A", 1, 2])", R"("$$$$ Unknown Operator: <>")"},
      {"operator that is a number", R"({})", "if_then_else", R"([3, "A", 1, 2])", R"("$$$$ Unknown Operator: 3")"},
      {"no arguments", R"({})", "if_then_else", R"([])",
       R"("$$$$ Argument Error: if_then_else requires at least 4 arguments")"},
      {"absent arguments", R"({})", "if_then_else", "null",
       R"("$$$$ Argument Error: if_then_else requires at least 4 arguments")"},
  });
}

// An unknown name is reported with the name as written, and a null name appears as None. The match
// is exact, so If_Then_Else is unknown even with valid arguments.
TEST(CustomFunctionNames, ArgumentCountsAndUnknownNames) {
  // The regex search has only a lower bound, a pattern and one field; the other two functions take
  // an exact number, so one argument too many is an error as well.
  run_cases({
      {"regex with one", R"({})", "search_in_fields_using_regex", R"(["x"])",
       R"("$$$$ Argument Error: search_in_fields_using_regex requires at least 2 arguments")"},
      {"regex with none", R"({})", "search_in_fields_using_regex", "null",
       R"("$$$$ Argument Error: search_in_fields_using_regex requires at least 2 arguments")"},
      {"extract with two", R"({})", "extract_parentheses_content", R"(["A", "B"])",
       R"("$$$$ Argument Error: extract_parentheses_content requires 1 argument")"},
      {"extract with none", R"({})", "extract_parentheses_content", "[]",
       R"("$$$$ Argument Error: extract_parentheses_content requires 1 argument")"},
      {"append with one", R"({})", "append_terminated_suffix", R"(["A"])",
       R"("$$$$ Argument Error: append_terminated_suffix requires 2 arguments")"},
      {"append with three", R"({})", "append_terminated_suffix", R"(["A", "B", "C"])",
       R"("$$$$ Argument Error: append_terminated_suffix requires 2 arguments")"},
      {"unknown name", R"({})", "sum_fields", R"(["A"])", R"("$$$$ Unknown Custom Function: sum_fields")"},
      {"names are case-sensitive", R"({})", "If_Then_Else", R"(["is_true", "A", 1, 2])",
       R"("$$$$ Unknown Custom Function: If_Then_Else")"},
      {"empty source_id", R"({})", nullptr, R"(["A"])", R"("$$$$ Unknown Custom Function: None")"},
  });
}

// The result has three outcomes: "undefined" when every field is undefined, true when a searched
// text matches, otherwise false. A number or boolean is not searched but does count as defined.
// Searching "undef" in Missing, Undef and None gives false, because the stored "undefined" is
// skipped and "none" does not match.
TEST(CustomFunctionRegexSearch, SearchesTextFieldsIgnoringCase) {
  // The field named None holds the text "none"; the JSON null is under the name Null.
  const char* record = R"({"G": {"Upper": "Severe PAIN", "Mixed": "Pain in back", "Number": 5, "Flag": true,
                                 "None": "none", "NA": "N/A", "Undef": "undefined", "Accent": "ÉLEVÉ", "Null": null}})";
  // A broken pattern shows its error only when there is a text to search: "(pain" over Upper gives
  // the regex error, over Number and Flag it gives false. In "Severe PAIN" the pattern
  // ^sev\w+\s+(ache|pain)$ takes "Sev", "ere", the space and "PAIN"; the backslashes are doubled
  // in the rows because the arguments are JSON.
  run_cases({
      {"upper case text", record, "search_in_fields_using_regex", R"(["pain", "Upper"])", "true"},
      {"mixed case text", record, "search_in_fields_using_regex", R"(["pain", "Mixed"])", "true"},
      {"no match", record, "search_in_fields_using_regex", R"(["pain", "None"])", "false"},
      {"numbers are never searched", record, "search_in_fields_using_regex", R"(["5", "Number"])", "false"},
      {"booleans are never searched", record, "search_in_fields_using_regex", R"(["true", "Flag"])", "false"},
      {"later field matches", record, "search_in_fields_using_regex", R"(["back", "None", "Number", "Mixed"])", "true"},
      {"all undefined", record, "search_in_fields_using_regex", R"(["x", "Missing", "Undef", "Null"])",
       R"("undefined")"},
      {"undefined ones are not searched", record, "search_in_fields_using_regex",
       R"(["undef", "Missing", "Undef", "None"])", "false"},
      {"some undefined, the others searched", record, "search_in_fields_using_regex", R"(["pain", "Missing", "Upper"])",
       "true"},
      {"markers are texts like others", record, "search_in_fields_using_regex", R"(["n/a", "NA"])", "true"},
      {"non-ASCII case folding", record, "search_in_fields_using_regex", R"(["élevé", "Accent"])", "true"},
      {"classes and alternation", record, "search_in_fields_using_regex", R"(["^sev\\w+\\s+(ache|pain)$", "Upper"])",
       "true"},
      {"broken pattern with a text", record, "search_in_fields_using_regex", R"(["(pain", "Upper"])",
       R"("$$$$ Regex Error: missing closing parenthesis")"},
      {"broken pattern, nothing to search", record, "search_in_fields_using_regex", R"(["(pain", "Number", "Flag"])",
       "false"},
      {"pattern that is not a text", record, "search_in_fields_using_regex", R"([5, "Upper"])",
       R"("$$$$ Regex Error: pattern must be a text")"},
      {"reference that is not a text", record, "search_in_fields_using_regex", R"(["pain", 3])", R"("undefined")"},
  });
}

// Nesting is not counted: in "(a (b) c)" the first opening goes with the nearest closing and gives
// "a (b". In the row with a line break the first opening has no closing on its own line, so the
// next pair is used and gives "e".
TEST(CustomFunctionExtractParentheses, TakesTheFirstClosedPair) {
  // An empty pair is a find and gives the empty text, unlike a text without a pair, which gives
  // "undefined". Rows whose JSON contains a closing parenthesis followed by a quote need the j
  // delimiter, as that sequence would end a plain raw string.
  run_cases({
      {"first pair", R"j({"G": {"C": "Centre A (Paris) (x)"}})j", "extract_parentheses_content", R"(["C"])",
       R"("Paris")"},
      {"empty pair", R"j({"G": {"C": "Centre ()"}})j", "extract_parentheses_content", R"(["C"])", R"("")"},
      {"number", R"({"G": {"C": 12}})", "extract_parentheses_content", R"(["C"])", R"("undefined")"},
      {"missing field", R"({})", "extract_parentheses_content", R"(["C"])", R"("undefined")"},
      {"no closing", R"({"G": {"C": "Centre (Paris"}})", "extract_parentheses_content", R"(["C"])", R"("undefined")"},
      {"nested opening", R"j({"G": {"C": "(a (b) c)"}})j", "extract_parentheses_content", R"(["C"])", R"("a (b")"},
      {"pair split by a line break", R"j({"G": {"C": "a (b\nc) d (e)"}})j", "extract_parentheses_content", R"(["C"])",
       R"("e")"},
      {"N/A has none", R"({"G": {"C": "N/A"}})", "extract_parentheses_content", R"(["C"])", R"("undefined")"},
  });
}

// A flag of 1, the text "true" or a missing flag leaves the status as it was; none of them is an
// error or makes the result undefined.
TEST(CustomFunctionAppendTerminatedSuffix, OnlyTheBooleanTrueAppends) {
  // Appending turns the status into a text, so 3 becomes "3 - AP", while without the suffix it
  // comes back as the number 3. An undefined status gets no suffix even with a true flag, but
  // "N/A" is a value like others and does.
  run_cases({
      {"N/A with true flag", R"({"G": {"S": "N/A", "T": true}})", "append_terminated_suffix", R"(["S", "T"])",
       R"("N/A - AP")"},
      {"false flag", R"({"G": {"S": "Inclus", "T": false}})", "append_terminated_suffix", R"(["S", "T"])",
       R"("Inclus")"},
      {"flag 1", R"({"G": {"S": "Inclus", "T": 1}})", "append_terminated_suffix", R"(["S", "T"])", R"("Inclus")"},
      {"flag text true", R"({"G": {"S": "Inclus", "T": "true"}})", "append_terminated_suffix", R"(["S", "T"])",
       R"("Inclus")"},
      {"missing flag", R"({"G": {"S": "Inclus"}})", "append_terminated_suffix", R"(["S", "T"])", R"("Inclus")"},
      {"number status", R"({"G": {"S": 3, "T": true}})", "append_terminated_suffix", R"(["S", "T"])", R"("3 - AP")"},
      {"number status unchanged", R"({"G": {"S": 3, "T": false}})", "append_terminated_suffix", R"(["S", "T"])", "3"},
      {"undefined status", R"({"G": {"S": "undefined", "T": true}})", "append_terminated_suffix", R"(["S", "T"])",
       R"("undefined")"},
  });
}

TEST(CustomFunctionResolveValue, OperandForms) {
  Json record = Json::parse(R"({"G": {"Name": "Dupont", "Null": null}})");
  EXPECT_EQ(resolve_value("$Oui", record), Json("Oui"));
  EXPECT_EQ(resolve_value("$", record), Json(""));
  EXPECT_EQ(resolve_value("$$x", record), Json("$x"));
  EXPECT_EQ(resolve_value("Name", record), Json("Dupont"));
  EXPECT_EQ(resolve_value(2.5, record), Json(2.5));
  EXPECT_EQ(resolve_value(false, record), Json(false));
  // A field that holds null gives an optional containing a JSON null, while the missing field on
  // the next line gives an empty optional. Callers can tell the two apart.
  EXPECT_EQ(resolve_value("Null", record), Json(nullptr));
  EXPECT_FALSE(resolve_value("Nowhere", record).has_value());
  EXPECT_FALSE(resolve_value(nullptr, record).has_value());
}

// One compiled pattern searched from many threads at once.
TEST(CustomFunctionParallel, CompiledPatternSharedAcrossThreads) {
  // Parsed once, before the threads start. They all evaluate this one const object and so search
  // through the same compiled pattern.
  const CustomFunction function =
      parse_custom_function("search_in_fields_using_regex", Json::parse(R"(["dou?leur|pain", "Text"])"));
  std::vector<std::thread> threads;
  // One counter per thread, so no two threads write to the same element and no lock is needed.
  std::vector<int> mismatches(8, 0);
  for (int t = 0; t < 8; ++t) {
    // The thread number is captured by value because the outer loop changes t while the thread
    // runs. The rest is captured by reference, which holds only because the threads are joined
    // before these locals go away.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        // Neighbouring threads expect opposite answers in the same round: in round 0 thread 0
        // searches "DOLEUR 0" and expects true, thread 1 searches "calme 0" and expects false. A
        // result mixed up between threads would therefore show.
        bool expected = (i + t) % 2 == 0;
        // "DOLEUR" matches dou?leur because the u is optional and case is ignored; "calme" matches
        // neither alternative.
        Json record = {{"G", {{"Text", expected ? "DOLEUR " + std::to_string(i) : "calme " + std::to_string(i)}}}};
        auto result = evaluate_custom_function(function, InclusionFieldReader(record));
        // The empty optional is tested first so that it counts as a mismatch and is not
        // dereferenced.
        if (!result || *result != Json(expected)) ++mismatches[static_cast<std::size_t>(t)];
      }
    });
  }
  // The counters may be read only after the join, and destroying a std::thread that is still
  // joinable would end the program.
  for (auto& thread : threads) thread.join();
  for (int m : mismatches) EXPECT_EQ(m, 0);
}

// The group "bad" holds a number instead of fields and has to be passed over: b is found in G2,
// which comes after it.
TEST(GetValueFromInclusion, FirstGroupWinsAndStoredMarkersComeBack) {
  Json rec = Json::parse(R"({"G1": {"a": "undefined", "n": null}, "bad": 3, "G2": {"a": 2, "b": "N/A"}})");
  // ASSERT leaves the test on a null pointer, before the next line dereferences it.
  ASSERT_NE(ov::get_value_from_inclusion(rec, "a"), nullptr);
  // The first group with the name decides, whatever it holds: the "undefined" in G1 is returned
  // and the search does not go on to the 2 in G2.
  EXPECT_EQ(*ov::get_value_from_inclusion(rec, "a"), Json("undefined"));
  // A stored null comes back as a pointer to a JSON null; nullptr is kept for a name that no group
  // has.
  EXPECT_TRUE(ov::get_value_from_inclusion(rec, "n")->is_null());
  EXPECT_EQ(*ov::get_value_from_inclusion(rec, "b"), Json("N/A"));
  EXPECT_EQ(ov::get_value_from_inclusion(rec, "c"), nullptr);
}

}  // namespace
}  // namespace ov
