// The vocabulary of the regression rules over inclusion records: field
// selectors ("*.*", "group.*", "*.field", "group.field"), field-selection
// pipelines of [action, selector] steps, transition steps of
// [action, selector, from, to] and the change records they check. The steps
// are parsed once, when the rules are loaded; the checks read them typed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json/value.h"

namespace ov::quality_checks {

// The value of `field` in `group` of an inclusion record, or nullptr.
const Json* field_of(const Json& record, std::string_view group, std::string_view field);

// Undefined-like values (absent, null, "", "undefined") are all equal;
// other values by value (2 == 2.0, true == 1).
bool values_are_equal(const Json* a, const Json* b);

// A field selector "group.field", split at its first "."; either part may be
// "*" for any group or any field.
struct FieldSelector {
  std::optional<std::string> group;  // none: any group
  std::optional<std::string> field;  // none: any field
  bool matches(std::string_view group_name, std::string_view field_name) const;
};

// The selector a text writes; none when it holds no "." (it selects nothing).
std::optional<FieldSelector> parse_field_selector(std::string_view text);

// What a step does to the fields (or changes) its selector matches.
enum class StepAction { Include, Exclude };

struct SelectionStep {
  StepAction action;
  FieldSelector selector;
};

// The steps of a field selection as written ([action, selector] pairs), in
// order. A step that is no such pair of texts, names another action or
// holds a selector without "." selects nothing and is left out.
std::vector<SelectionStep> parse_selection_steps(const Json& field_selection);

// Whether a (group, field) pair ends up in the set that the steps build from
// an empty set: the last step whose selector matches it decides ("include"
// adds, "exclude" removes).
bool is_selected_by(const std::vector<SelectionStep>& steps, std::string_view group, std::string_view field);

// True when the selection as written selects nothing at all: no value, [] or "".
bool is_empty_field_selection(const Json& field_selection);

using FieldPair = std::pair<std::string, std::string>;

// The (group, field) pairs present in both records and kept by the
// selection, sorted by group then field.
std::vector<FieldPair> build_candidate_fields(const Json& new_record, const Json& old_record,
                                              const std::vector<SelectionStep>& steps);

// What a transition step asks of an old or a new value: "*" any value,
// "*defined" one that is not undefined-like, "*undefined" one that is,
// anything else a value equal to it (a null matches only an absent or null
// value).
struct ValuePattern {
  enum class Kind { Any, Defined, Undefined, Equal };
  Kind kind = Kind::Any;
  Json value;  // Equal: the value
  bool matches(const Json* candidate) const;
};

ValuePattern parse_value_pattern(const Json& pattern);

struct TransitionStep {
  StepAction action;
  FieldSelector selector;
  ValuePattern from;
  ValuePattern to;
};

// The steps of a transitions list as written ([action, selector, from, to]),
// in order, left out as for the selection's steps.
std::vector<TransitionStep> parse_transition_steps(const Json& transitions);

// Old value against `from`, new value against `to`.
bool transition_matches(const Json* old_value, const Json* new_value, const ValuePattern& from, const ValuePattern& to);

struct ChangeRecord {
  std::string_view group;
  std::string_view field;
  const Json* old_value = nullptr;
  const Json* new_value = nullptr;
  bool checked = false;
};

// One transition step over the change records, in place: the step decides
// for every change its selector matches and whose values match its patterns.
void apply_pipeline_step(std::vector<ChangeRecord>& changes, const TransitionStep& step);

}  // namespace ov::quality_checks
