/*
 * Turns the written selection and transition rules into typed steps and applies them to the fields
 * of inclusion records. Parsing drops malformed steps, so the matching code never has to check
 * their shape again. Steps must be applied in their written order, because a later matching step
 * overrides an earlier one. An absent value travels as a null pointer, which the comparisons and
 * patterns accept.
 */
#include "quality_checks/field_rules.h"

#include <algorithm>
#include <set>

namespace ov::quality_checks {
namespace {

// One shared object, so that group_map can return a reference that stays valid after the call.
const Json& empty_map() {
  static const Json empty = Json::object();
  return empty;
}

// A record that is no map, a missing group and a group that is no map all give the empty map, so
// callers can iterate without checks. Otherwise the reference points into `record`, which must
// outlive it.
const Json& group_map(const Json& record, const std::string& group) {
  if (!record.is_object()) return empty_map();
  auto it = record.find(group);
  return (it != record.end() && it->is_object()) ? *it : empty_map();
}

}  // namespace

// The pointer leads into `record` and lasts only as long as the record is unchanged. A stored null
// gives a pointer to a null value, not nullptr.
const Json* field_of(const Json& record, std::string_view group, std::string_view field) {
  if (!record.is_object()) return nullptr;
  auto g = record.find(group);
  if (g == record.end() || !g->is_object()) return nullptr;
  auto f = g->find(field);
  return f == g->end() ? nullptr : &*f;
}

// The undefined-like test comes first because it also covers null pointers; only past it may both
// sides be dereferenced.
bool values_are_equal(const Json* a, const Json* b) {
  bool a_undefined = is_undefined_like(a), b_undefined = is_undefined_like(b);
  if (a_undefined || b_undefined) return a_undefined && b_undefined;
  return values_equal(*a, *b);
}

// Names are compared exactly, so case matters.
bool FieldSelector::matches(std::string_view group_name, std::string_view field_name) const {
  return (!group || *group == group_name) && (!field || *field == field_name);
}

// Later dots belong to the field: "G.f.x" gives group "G" and field "f.x". Only a part that is
// exactly "*" is a wildcard.
std::optional<FieldSelector> parse_field_selector(std::string_view text) {
  auto dot = text.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  auto part = [](std::string_view name) { return name == "*" ? std::nullopt : std::optional<std::string>(name); };
  return FieldSelector{part(text.substr(0, dot)), part(text.substr(dot + 1))};
}

namespace {

std::optional<StepAction> parse_action(const Json& action) {
  if (action == "include") return StepAction::Include;
  if (action == "exclude") return StepAction::Exclude;
  return std::nullopt;
}

// The action and selector of a step of `size` elements whose first two are
// texts; none for a step that selects nothing.
std::optional<std::pair<StepAction, FieldSelector>> parse_step_head(const Json& step, std::size_t size) {
  // The shape and size tests come before any indexing, which needs the elements to exist; the
  // callers ask for 2 or 4 elements.
  if (!step.is_array() || step.size() != size || !step[0].is_string() || !step[1].is_string()) return std::nullopt;
  auto action = parse_action(step[0]);
  auto selector = parse_field_selector(step[1].get_ref<const std::string&>());
  if (!action || !selector) return std::nullopt;
  return std::pair{*action, std::move(*selector)};
}

}  // namespace

std::vector<SelectionStep> parse_selection_steps(const Json& field_selection) {
  std::vector<SelectionStep> steps;
  if (!field_selection.is_array()) return steps;
  for (const Json& step : field_selection)
    if (auto head = parse_step_head(step, 2)) steps.push_back({head->first, std::move(head->second)});
  return steps;
}

// The loop has no early exit, since a later step may still change the result. With include "*.*",
// exclude "Meta.*", include "Meta.id", the pair Meta.id goes true, false, true.
bool is_selected_by(const std::vector<SelectionStep>& steps, std::string_view group, std::string_view field) {
  bool selected = false;
  for (const SelectionStep& step : steps)
    if (step.selector.matches(group, field)) selected = step.action == StepAction::Include;
  return selected;
}

// Judges the selection as written: a list holding only malformed steps is not empty here, although
// it parses to no steps.
bool is_empty_field_selection(const Json& s) {
  return s.is_null() || (s.is_array() && s.empty()) || (s.is_string() && s.get_ref<const std::string&>().empty());
}

// A group that is a map on one side and a text on the other gives no pair, because group_map
// replaces the text with the empty map.
std::vector<FieldPair> build_candidate_fields(const Json& new_record, const Json& old_record,
                                              const std::vector<SelectionStep>& steps) {
  std::vector<FieldPair> candidates;
  if (steps.empty() || !new_record.is_object() || !old_record.is_object()) return candidates;
  for (auto g = new_record.begin(); g != new_record.end(); ++g) {
    if (!old_record.contains(g.key())) continue;
    const Json& new_group = group_map(new_record, g.key());
    const Json& old_group = group_map(old_record, g.key());
    for (auto f = new_group.begin(); f != new_group.end(); ++f)
      if (old_group.contains(f.key()) && is_selected_by(steps, g.key(), f.key()))
        candidates.emplace_back(g.key(), f.key());
  }
  // The order matters to callers: the key field is the first candidate with a value on both sides.
  std::sort(candidates.begin(), candidates.end());
  return candidates;
}

// Only Equal goes on to the comparison below the switch. An absent candidate is compared as null,
// so a null pattern accepts both.
bool ValuePattern::matches(const Json* candidate) const {
  switch (kind) {
    case Kind::Any: return true;
    case Kind::Defined: return !is_undefined_like(candidate);
    case Kind::Undefined: return is_undefined_like(candidate);
    case Kind::Equal: break;
  }
  static const Json null_value;
  return values_equal(candidate ? *candidate : null_value, value);
}

// Keywords count only as whole texts; anything else is kept with its JSON type and compared by
// value.
ValuePattern parse_value_pattern(const Json& pattern) {
  using Kind = ValuePattern::Kind;
  if (pattern == "*") return {Kind::Any, {}};
  if (pattern == "*defined") return {Kind::Defined, {}};
  if (pattern == "*undefined") return {Kind::Undefined, {}};
  return {Kind::Equal, pattern};
}

// Only the first two elements must be texts; the patterns may be any JSON value.
std::vector<TransitionStep> parse_transition_steps(const Json& transitions) {
  std::vector<TransitionStep> steps;
  if (!transitions.is_array()) return steps;
  for (const Json& step : transitions)
    if (auto head = parse_step_head(step, 4))
      steps.push_back({head->first, std::move(head->second), parse_value_pattern(step[2]), parse_value_pattern(step[3])});
  return steps;
}

bool transition_matches(const Json* old_value, const Json* new_value, const ValuePattern& from, const ValuePattern& to) {
  return from.matches(old_value) && to.matches(new_value);
}

// A change that the selector or the patterns do not match keeps the flag earlier steps gave it.
void apply_pipeline_step(std::vector<ChangeRecord>& changes, const TransitionStep& step) {
  for (auto& change : changes) {
    if (!step.selector.matches(change.group, change.field)) continue;
    if (transition_matches(change.old_value, change.new_value, step.from, step.to))
      change.checked = step.action == StepAction::Include;
  }
}

}  // namespace ov::quality_checks
