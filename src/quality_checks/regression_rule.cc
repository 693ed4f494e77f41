/*
 * Turns one validated row, held as JSON, into the typed rule that the check reads.
 * regression_rule_of looks up each column by name, and a missing column counts as null. Nothing is
 * reported from here: steps that can't be read show in the selection's readable flag, and a form
 * check that failed earlier arrives as "_config_error".
 */
#include "quality_checks/regression_rule.h"

#include <algorithm>

namespace ov::quality_checks {
namespace {

// Returns a reference into row, or to one shared null that outlives the call, so row must live as
// long as the result is used.
const Json& member(const Json& row, const char* name) {
  static const Json none;
  if (!row.is_object()) return none;
  auto it = row.find(name);
  return it == row.end() ? none : *it;
}

// The match is exact and case-sensitive; a label that is none of the four, or no text at all,
// makes a Transitions rule.
RuleKind kind_of(const Json& label) {
  if (label == NEW_INCLUSIONS_LABEL) return RuleKind::NewInclusions;
  if (label == DELETED_INCLUSIONS_LABEL) return RuleKind::DeletedInclusions;
  if (label == NEW_FIELDS_LABEL) return RuleKind::NewFields;
  if (label == DELETED_FIELDS_LABEL) return RuleKind::DeletedFields;
  return RuleKind::Transitions;
}

// Steps that can be read as [action, selector] with a dotted selector.
bool is_readable_selection(const Json& selection) {
  if (is_empty_field_selection(selection)) return true;
  if (!selection.is_array()) return false;
  return std::all_of(selection.begin(), selection.end(), [](const Json& step) {
    return step.is_array() && step.size() == 2 && step[1].is_string() &&
           step[1].get_ref<const std::string&>().find('.') != std::string::npos;
  });
}

FieldSelection field_selection_of(const Json& selection) {
  return {parse_selection_steps(selection), is_empty_field_selection(selection), is_readable_selection(selection),
          text_form(selection)};
}

}  // namespace

std::optional<double> threshold_value(const Json& v) {
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  if (v.is_number()) return v.get<double>();
  return std::nullopt;
}

RegressionRule regression_rule_of(const Json& row) {
  RegressionRule rule;
  rule.bloc_title = text_form(member(row, "bloc_title"));
  rule.line_label = text_form(member(row, "line_label"));
  rule.kind = kind_of(member(row, "line_label"));
  rule.warning_threshold = threshold_value(member(row, "warning_threshold"));
  rule.critical_threshold = threshold_value(member(row, "critical_threshold"));
  // Null and "any" both give false.
  rule.scope_all = member(row, "bloc_scope") == "all";
  rule.shows_every_line = rule.bloc_title == STRUCTURE_BLOC_TITLE;
  rule.field_selection = field_selection_of(member(row, "field_selection"));
  rule.transitions = parse_transition_steps(member(row, "transitions"));
  rule.config_error = member(row, "_config_error") == true;
  return rule;
}

}  // namespace ov::quality_checks
