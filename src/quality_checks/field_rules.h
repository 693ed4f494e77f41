// The vocabulary of the regression rules over inclusion records: field
// selectors ("*.*", "group.*", "*.field", "group.field"), field-selection
// pipelines of [action, selector] steps, transition steps of
// [action, selector, from, to] and the change records they check.
#pragma once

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

bool field_selector_matches_pattern(std::string_view selector, std::string_view group, std::string_view field);

// Whether a (group, field) pair ends up in the set that the steps build from
// an empty set: the last step whose selector matches it decides ("include"
// adds, "exclude" removes; other actions change nothing).
bool is_selected_by(const Json& field_selection, std::string_view group, std::string_view field);

// True when the selection selects nothing at all: no value, [] or "".
bool is_empty_field_selection(const Json& field_selection);

using FieldPair = std::pair<std::string, std::string>;

// The (group, field) pairs present in both records and kept by the
// selection, sorted by group then field.
std::vector<FieldPair> build_candidate_fields(const Json& new_record, const Json& old_record, const Json& field_selection);

// Old value against `from`, new value against `to`: "*" any value,
// "*defined" not undefined-like, "*undefined" undefined-like, anything else
// equal by value (a null matches only an absent or null value).
bool transition_matches(const Json* old_value, const Json* new_value, const Json& from, const Json& to);

struct ChangeRecord {
  std::string_view group;
  std::string_view field;
  const Json* old_value = nullptr;
  const Json* new_value = nullptr;
  bool checked = false;
};

// One transition step over the change records, in place.
void apply_pipeline_step(std::vector<ChangeRecord>& changes, const Json& action, const Json& selector, const Json& from,
                         const Json& to);

}  // namespace ov::quality_checks
