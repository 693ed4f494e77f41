// One regression rule in typed form: what a row of "Regression_Check" says
// once it has been validated. The rows are read once, when the rules are
// loaded; the check reads these fields only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/json/value.h"
#include "quality_checks/field_rules.h"

namespace ov::quality_checks {

inline constexpr const char* NEW_INCLUSIONS_LABEL = "New Inclusions";
inline constexpr const char* DELETED_INCLUSIONS_LABEL = "Deleted Inclusions";
inline constexpr const char* NEW_FIELDS_LABEL = "New Fields";
inline constexpr const char* DELETED_FIELDS_LABEL = "Deleted Fields";

// What a rule counts: one of the four special lines its label names, or the
// inclusions whose changes pass its transitions.
enum class RuleKind { NewInclusions, DeletedInclusions, NewFields, DeletedFields, Transitions };

inline constexpr const char* STRUCTURE_BLOC_TITLE = "Structure";

// The field_selection column: its steps, and what the key field and the
// messages read of it as written.
struct FieldSelection {
  std::vector<SelectionStep> steps;
  bool empty = true;     // no value, [] or "": selects nothing
  bool readable = true;  // empty, or a list of pairs whose second element is a text with "."
  std::string text;      // the text form as written, for messages
};

struct RegressionRule {
  std::string bloc_title;
  std::string line_label;
  RuleKind kind = RuleKind::Transitions;
  std::optional<double> warning_threshold;   // none: the count never warns
  std::optional<double> critical_threshold;  // none: the count is never critical
  bool scope_all = false;  // "all": every selected change must pass the transitions, else one is enough
  bool shows_every_line = false;  // of the "Structure" bloc, whose lines are shown whatever their status
  FieldSelection field_selection;
  std::vector<TransitionStep> transitions;  // none when the row has no list
  bool config_error = false;  // a non-fatal form check failed: the rule counts nothing
};

// A threshold cell's number: a number, or a logical cell (TRUE/FALSE count
// as 1/0); none for anything else.
std::optional<double> threshold_value(const Json& cell);

// The typed form of a row as validated: its map from column name to cell
// value, with "field_selection" and "transitions" parsed and
// "_config_error" set when a form check failed (tests write rules so).
RegressionRule regression_rule_of(const Json& row);

}  // namespace ov::quality_checks
