#include "quality_checks/field_rules.h"

#include <algorithm>
#include <set>

namespace ov::quality_checks {
namespace {

const Json& empty_map() {
  static const Json empty = Json::object();
  return empty;
}

const Json& group_map(const Json& record, const std::string& group) {
  if (!record.is_object()) return empty_map();
  auto it = record.find(group);
  return (it != record.end() && it->is_object()) ? *it : empty_map();
}

bool is_step(const Json& step, std::size_t size) {
  return step.is_array() && step.size() == size && step[0].is_string() && step[1].is_string();
}

}  // namespace

const Json* field_of(const Json& record, std::string_view group, std::string_view field) {
  if (!record.is_object()) return nullptr;
  auto g = record.find(group);
  if (g == record.end() || !g->is_object()) return nullptr;
  auto f = g->find(field);
  return f == g->end() ? nullptr : &*f;
}

bool values_are_equal(const Json* a, const Json* b) {
  bool a_undefined = is_undefined_like(a), b_undefined = is_undefined_like(b);
  if (a_undefined || b_undefined) return a_undefined && b_undefined;
  return values_equal(*a, *b);
}

bool field_selector_matches_pattern(std::string_view selector, std::string_view group, std::string_view field) {
  if (selector == "*.*") return true;
  auto dot = selector.find('.');
  if (dot == std::string_view::npos) return false;
  auto group_part = selector.substr(0, dot), field_part = selector.substr(dot + 1);
  if (group_part != "*" && group_part != group) return false;
  return field_part == "*" || field_part == field;
}

bool is_selected_by(const Json& field_selection, std::string_view group, std::string_view field) {
  if (!field_selection.is_array()) return false;
  bool selected = false;
  for (const auto& step : field_selection) {
    if (!is_step(step, 2)) continue;
    const auto& action = step[0].get_ref<const std::string&>();
    if (action != "include" && action != "exclude") continue;
    if (field_selector_matches_pattern(step[1].get_ref<const std::string&>(), group, field)) selected = action == "include";
  }
  return selected;
}

bool is_empty_field_selection(const Json& s) {
  return s.is_null() || (s.is_array() && s.empty()) || (s.is_string() && s.get_ref<const std::string&>().empty());
}

std::vector<FieldPair> build_candidate_fields(const Json& new_record, const Json& old_record, const Json& field_selection) {
  std::vector<FieldPair> candidates;
  if (is_empty_field_selection(field_selection) || !new_record.is_object() || !old_record.is_object()) return candidates;
  for (auto g = new_record.begin(); g != new_record.end(); ++g) {
    if (!old_record.contains(g.key())) continue;
    const Json& new_group = group_map(new_record, g.key());
    const Json& old_group = group_map(old_record, g.key());
    for (auto f = new_group.begin(); f != new_group.end(); ++f)
      if (old_group.contains(f.key()) && is_selected_by(field_selection, g.key(), f.key()))
        candidates.emplace_back(g.key(), f.key());
  }
  std::sort(candidates.begin(), candidates.end());
  return candidates;
}

namespace {

bool value_matches(const Json* value, const Json& pattern) {
  if (pattern.is_string()) {
    const auto& p = pattern.get_ref<const std::string&>();
    if (p == "*") return true;
    if (p == "*defined") return !is_undefined_like(value);
    if (p == "*undefined") return is_undefined_like(value);
  }
  static const Json null_value;
  return values_equal(value ? *value : null_value, pattern);
}

}  // namespace

bool transition_matches(const Json* old_value, const Json* new_value, const Json& from, const Json& to) {
  return value_matches(old_value, from) && value_matches(new_value, to);
}

void apply_pipeline_step(std::vector<ChangeRecord>& changes, const Json& action, const Json& selector, const Json& from,
                         const Json& to) {
  if (!action.is_string() || !selector.is_string()) return;
  const auto& act = action.get_ref<const std::string&>();
  if (act != "include" && act != "exclude") return;
  for (auto& change : changes) {
    if (!field_selector_matches_pattern(selector.get_ref<const std::string&>(), change.group, change.field)) continue;
    if (transition_matches(change.old_value, change.new_value, from, to)) change.checked = act == "include";
  }
}

}  // namespace ov::quality_checks
