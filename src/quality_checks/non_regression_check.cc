/*
 * Compares the current inclusion records with those of an earlier file and grades the differences
 * by the configured rules. The rule for new inclusions first yields the field that identifies a
 * record; both lists are indexed by it, merged into pairs, and the pairs are compared once for all
 * rules. Each bloc then counts over these shared differences, grades its lines and prints them,
 * and the worst verdict is returned. Pairs and changes hold pointers and text views into the
 * indexes, the lists and the collected differences, which must therefore outlive the rules'
 * evaluation.
 */
#include "quality_checks/non_regression_check.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "quality_checks/check_status.h"
#include "quality_checks/field_rules.h"
#include "quality_checks/quality_checks.h"
#include "quality_checks/regression_rules.h"
#include "platform/json/value_order.h"

namespace ov::quality_checks {
namespace {

using console::Style;

// ---------------------------------------------------------------- indexes

struct IndexEntry {
  // A copy, so that sorting and merging never have to read the record again.
  Json key;
  std::size_t position = 0;  // of the record in its list
};

// Sorted by key (key_less), one entry per key value.
using InclusionIndex = std::vector<IndexEntry>;

// Key values that identify nothing: absent, null, "", 0, false, [] and {}.
bool identifies_an_inclusion(const Json* key) {
  // Numbers are tested as double, so 0 and 0.0 are both refused, while a negative number
  // identifies a record.
  if (!key || key->is_null()) return false;
  if (key->is_boolean()) return key->get<bool>();
  if (key->is_number()) return key->get<double>() != 0;
  if (key->is_string()) return !key->get_ref<const std::string&>().empty();
  if (key->is_array() || key->is_object()) return !key->empty();
  return true;
}

// Derived from the sort order itself, so that "same" here cannot disagree with how the entries
// were sorted.
bool same_key(const Json& a, const Json& b) { return !key_less(a, b) && !key_less(b, a); }

// A later record with the same key value replaces the earlier one.
InclusionIndex unique_by_key(InclusionIndex entries) {
  // The sort must be stable: entries with one key stay in list order, so the last of a run is the
  // latest record. With key 7 at positions 0 and 5, position 5 is kept.
  std::stable_sort(entries.begin(), entries.end(), [](const IndexEntry& a, const IndexEntry& b) { return key_less(a.key, b.key); });
  InclusionIndex unique;
  unique.reserve(entries.size());
  for (auto& entry : entries) {
    // Comparing with the last kept entry is enough, because sorting has put equal keys side by
    // side.
    if (!unique.empty() && same_key(unique.back().key, entry.key))
      unique.back() = std::move(entry);
    else
      unique.push_back(std::move(entry));
  }
  return unique;
}

// The records are read in place; only their keys are copied.
InclusionIndex build_inclusion_dict(const CompactJsonList& inclusions, const KeyField& key_field) {
  // A record without the group, the field or an identifying value gets no entry, so it is counted
  // neither as new nor as deleted and is not compared.
  InclusionIndex entries;
  entries.reserve(inclusions.size());
  for (std::size_t i = 0; i < inclusions.size(); ++i) {
    auto group = inclusions.view(i).find(key_field.group);
    auto field = group ? group->find(key_field.field) : std::nullopt;
    if (!field) continue;
    Json key = field->to_json();
    if (identifies_an_inclusion(&key)) entries.push_back({std::move(key), i});
  }
  return unique_by_key(std::move(entries));
}

// The pairs point into the two indexes, which must be neither changed nor destroyed while a
// Pairing is in use.
struct Pairing {
  std::vector<std::pair<const IndexEntry*, const IndexEntry*>> common;  // (current, previous), ascending keys
  long long new_only = 0;
  long long deleted_only = 0;
};

// A merge walk over two lists that must be sorted and free of duplicate keys. Current keys 1, 3, 4
// against previous 1, 2, 4 give the pairs 1 and 4, one deleted (2) and one new (3).
Pairing pair_indexes(const InclusionIndex& current, const InclusionIndex& previous) {
  Pairing pairing;
  std::size_t i = 0, j = 0;
  while (i < current.size() || j < previous.size()) {
    // The order of the tests guards the indexing: each side is checked for its end before its key
    // is read. When neither key is less than the other, the keys are the same and both sides
    // advance.
    if (j == previous.size() || (i < current.size() && key_less(current[i].key, previous[j].key))) {
      ++pairing.new_only, ++i;
    } else if (i == current.size() || key_less(previous[j].key, current[i].key)) {
      ++pairing.deleted_only, ++j;
    } else {
      pairing.common.emplace_back(&current[i++], &previous[j++]);
    }
  }
  return pairing;
}

// ---------------------------------------------------------------- differences

// Calls on_both / on_new_only / on_old_only for the members of two maps.
// Records written by one configuration list their members in the same
// order, so members are paired by position first and by name only past the
// first difference.
// Both maps are read in place; anything but a map has no members.
CompactValue::Iterator members_begin(CompactValue map) { return map.is_object() ? map.begin() : map.end(); }
// For anything but a map, members_begin returns this same end, so loops over it run zero times.
CompactValue::Iterator members_end(CompactValue map) { return map.end(); }

// With new members a, b, d and old members a, c, b, the pair a is matched by position. After that
// b is found by name, d is reported as new and c as old. The calls follow the maps' order, not the
// alphabet.
template <typename Both, typename NewOnly, typename OldOnly>
void match_members(CompactValue new_map, CompactValue old_map, Both on_both, NewOnly on_new_only, OldOnly on_old_only) {
  auto n = members_begin(new_map);
  const auto new_end = members_end(new_map);
  auto o = members_begin(old_map);
  const auto old_end = members_end(old_map);
  while (n != new_end && o != old_end && n.key() == o.key()) on_both(n.key(), *n, *o), ++n, ++o;
  // Maps with the same members in the same order end here, without building the hash tables below.
  if (n == new_end && o == old_end) return;
  std::unordered_map<std::string_view, CompactValue> old_rest;
  for (auto it = o; it != old_end; ++it) old_rest.emplace(it.key(), *it);
  std::unordered_set<std::string_view> new_rest;
  for (auto it = n; it != new_end; ++it) {
    // Names found on both sides are recorded too; otherwise the last loop would report them as old
    // only.
    new_rest.insert(it.key());
    auto found = old_rest.find(it.key());
    if (found != old_rest.end())
      on_both(it.key(), *it, found->second);
    else
      on_new_only(it.key(), *it);
  }
  for (auto it = o; it != old_end; ++it)
    if (!new_rest.count(it.key())) on_old_only(it.key(), *it);
}

using FieldCounts = std::unordered_map<std::string, long long>;

// The names are views into the compared lists, and the values point into Differences::values, so a
// diff is only usable while both exist.
struct InclusionDiff {
  std::vector<ChangeRecord> changes;  // ascending (group, field)
};

// The changes keep pointers into `values`, and a deque that grows at its end leaves its elements
// where they are. A vector would move them and break the pointers. Copying the whole struct would
// leave the copy's changes pointing at the original's values.
struct Differences {
  std::vector<InclusionDiff> per_inclusion;  // in the order of Pairing::common
  FieldCounts new_fields, deleted_fields;
  std::deque<Json> values;  // the values of the changes read in place (stable addresses)
};

// Used for a group that only one side has: each of its members counts once under "group.field". A
// group that is no map adds nothing.
void count_fields(FieldCounts& counts, std::string_view group, CompactValue group_value) {
  for (auto f = members_begin(group_value); f != members_end(group_value); ++f) ++counts[fmt::format("{}.{}", group, f.key())];
}

// values_are_equal with both values read in place.
bool same_field_value(CompactValue old_value, CompactValue new_value) {
  // Undefined-like values are settled first, so going from null to "undefined" is no change, while
  // going from null to 0 is one.
  const bool old_undefined = old_value.is_undefined_like(), new_undefined = new_value.is_undefined_like();
  if (old_undefined || new_undefined) return old_undefined && new_undefined;
  return old_value.equals(new_value);
}

// A value that a change names, as Json with a stable address: a copy kept
// in `totals`.
const Json* kept_value(CompactValue value, Differences& totals) { return &totals.values.emplace_back(value.to_json()); }

// The outer match pairs groups, the inner one pairs the fields of a group found on both sides.
// Only a field present on both sides with different values becomes a change; a field on one side
// only raises a counter in `totals`. Transition rules therefore never see added or removed fields.
InclusionDiff diff_inclusion(CompactValue new_record, CompactValue old_record, Differences& totals) {
  InclusionDiff diff;
  match_members(
      new_record, old_record,
      [&](std::string_view group, CompactValue new_group, CompactValue old_group) {
        match_members(
            new_group, old_group,
            [&](std::string_view field, CompactValue new_value, CompactValue old_value) {
              if (!same_field_value(old_value, new_value))
                diff.changes.push_back({group, field, kept_value(old_value, totals), kept_value(new_value, totals)});
            },
            [&](std::string_view field, CompactValue) { ++totals.new_fields[fmt::format("{}.{}", group, field)]; },
            [&](std::string_view field, CompactValue) { ++totals.deleted_fields[fmt::format("{}.{}", group, field)]; });
      },
      [&](std::string_view group, CompactValue new_group) { count_fields(totals.new_fields, group, new_group); },
      [&](std::string_view group, CompactValue old_group) { count_fields(totals.deleted_fields, group, old_group); });
  // The members arrive in record order. Sorting gives the ascending order InclusionDiff promises,
  // which is also the order in which details are printed.
  std::sort(diff.changes.begin(), diff.changes.end(), [](const ChangeRecord& a, const ChangeRecord& b) {
    return a.group != b.group ? a.group < b.group : a.field < b.field;
  });
  return diff;
}

// Both lists are compared in place.
Differences diff_all(const Pairing& pairing, const CompactJsonList& current_records,
                     const CompactJsonList& previous_records) {
  // One diff is added for each pair, even when nothing changed, so position i here and in
  // pairing.common means the same inclusion. process_rule relies on this to find the key.
  Differences differences;
  differences.per_inclusion.reserve(pairing.common.size());
  for (const auto& [current, previous] : pairing.common)
    differences.per_inclusion.push_back(
        diff_inclusion(current_records.view(current->position), previous_records.view(previous->position), differences));
  return differences;
}

// ---------------------------------------------------------------- rules

enum class LineKind { Simple, Fields, Details };

// `key` points at the key held by the current index, and `checked` holds only the changes that
// made the inclusion count.
struct CountedInclusion {
  const Json* key = nullptr;
  std::vector<ChangeRecord> checked;
};

// `fields` is filled only for the Fields kind and `details` only for transition rules in debug
// mode. `status` is set by run_bloc once the count is known.
struct ResultLine {
  std::string label;
  long long count = 0;
  LineKind kind = LineKind::Simple;
  std::vector<std::pair<std::string, long long>> fields;
  std::vector<CountedInclusion> details;
  CheckStatus status;
};

std::vector<std::pair<std::string, long long>> sorted_field_counts(const FieldCounts& counts) {
  std::vector<std::pair<std::string, long long>> out(counts.begin(), counts.end());
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  return out;
}

// Counts inclusions, not fields: for each pair it takes the changes the rule selects, runs the
// transition steps over them and looks at which remain checked. A rule with a configuration error
// or without steps returns a count of 0.
ResultLine process_rule(const RegressionRule& rule, const Pairing& pairing, const Differences& differences, bool debug) {
  ResultLine line{rule.line_label, 0, LineKind::Details, {}, {}, {}};
  if (rule.config_error) return line;
  const bool scope_all = rule.scope_all;
  const std::vector<SelectionStep>& selection = rule.field_selection.steps;
  const std::vector<TransitionStep>& transitions = rule.transitions;
  if (selection.empty() || transitions.empty()) return line;

  // Holds copies of the changes, so the flags set for one rule never reach the shared differences
  // or another rule. The buffer is emptied for each inclusion.
  std::vector<ChangeRecord> candidates;
  for (std::size_t i = 0; i < differences.per_inclusion.size(); ++i) {
    candidates.clear();
    for (const auto& change : differences.per_inclusion[i].changes)
      if (is_selected_by(selection, change.group, change.field)) candidates.push_back(change);
    // Needed for `scope_all`: with no candidates the test below would compare 0 with 0 and count
    // an inclusion the rule does not concern.
    if (candidates.empty()) continue;
    for (const TransitionStep& step : transitions) apply_pipeline_step(candidates, step);
    const auto checked = std::count_if(candidates.begin(), candidates.end(), [](const ChangeRecord& c) { return c.checked; });
    // With three selected changes of which two are checked, the inclusion counts when one is
    // enough, but not under `scope_all`.
    const bool counts = scope_all ? checked == static_cast<long>(candidates.size()) : checked > 0;
    if (!counts) continue;
    ++line.count;
    if (debug) {
      // per_inclusion and common run in parallel, so i names the same inclusion; `first` is the
      // current side.
      CountedInclusion counted{&pairing.common[i].first->key, {}};
      for (const auto& c : candidates)
        if (c.checked) counted.checked.push_back(c);
      line.details.push_back(std::move(counted));
    }
  }
  return line;
}

// For new or deleted fields the count is the number of distinct "group.field" names, not of
// occurrences: two fields added in 40 and 3 inclusions give 2, and the 40 and 3 appear on the
// lines below.
ResultLine evaluate_rule(const RegressionRule& rule, const Pairing& pairing, const Differences& differences, bool debug) {
  const std::string& label = rule.line_label;
  switch (rule.kind) {
    case RuleKind::NewInclusions: return {label, pairing.new_only, LineKind::Simple, {}, {}, {}};
    case RuleKind::DeletedInclusions: return {label, pairing.deleted_only, LineKind::Simple, {}, {}, {}};
    case RuleKind::NewFields:
    case RuleKind::DeletedFields: {
      auto fields =
          sorted_field_counts(rule.kind == RuleKind::NewFields ? differences.new_fields : differences.deleted_fields);
      // Read before `fields` is moved into the result.
      const auto count = static_cast<long long>(fields.size());
      return {label, count, LineKind::Fields, std::move(fields), {}, {}};
    }
    case RuleKind::Transitions: break;
  }
  return process_rule(rule, pairing, differences, debug);
}

// ---------------------------------------------------------------- blocs

struct Bloc {
  std::string title;
  std::vector<const RegressionRule*> rules;
};

// Blocs keep the order in which their titles first appear, and rules with the same title join one
// bloc even when they are not adjacent. The blocs point into `rules`, which must not change while
// they are in use.
std::vector<Bloc> form_blocs(const std::vector<RegressionRule>& rules) {
  std::vector<Bloc> blocs;
  std::unordered_map<std::string, std::size_t> position;
  for (const auto& rule : rules) {
    const std::string& title = rule.bloc_title;
    // For a known title emplace changes nothing and `it` gives the earlier position. For a new
    // one, blocs.size() is the index the push below will fill.
    auto [it, inserted] = position.emplace(title, blocs.size());
    if (inserted) blocs.push_back({title, {}});
    blocs[it->second].rules.push_back(&rule);
  }
  return blocs;
}

// Lists, under each counted inclusion's key value, the changes that made it count, with the old
// value first.
void print_details(console::Console& out, const ResultLine& line, const KeyField& key_field) {
  for (const auto& counted : line.details) {
    out.print_spans({{"      ", Style::Plain}, {fmt::format("{}: {}", key_field.field, text_form(*counted.key)), Style::Dim}});
    for (const auto& c : counted.checked)
      out.print(fmt::format("        - {}.{}: {} → {}", c.group, c.field, c.old_value ? printed_form(*c.old_value) : "None",
                            c.new_value ? printed_form(*c.new_value) : "None"));
  }
}

// The list of fields is printed whether or not debug is on; the inclusions behind a transition
// rule are printed only in debug mode.
void print_line(console::Console& out, const ResultLine& line, const KeyField& key_field, bool debug) {
  print_check_line(out, fmt::format("{}: {}", line.label, line.count), line.status, 1);
  if (line.kind == LineKind::Fields)
    for (const auto& [name, number] : line.fields) out.print(fmt::format("    {} ({} inclusions)", name, number));
  if (line.kind == LineKind::Details && debug) print_details(out, line, key_field);
}

// Evaluates, grades and prints one bloc; critical when a line is CRITICAL.
CheckVerdict run_bloc(console::Console& out, const Bloc& bloc, const Pairing& pairing, const Differences& differences,
              const KeyField& key_field, bool debug) {
  // All lines are evaluated before anything is printed, because the header above them shows the
  // status of the whole bloc.
  std::vector<ResultLine> lines;
  std::vector<CheckStatus> statuses;
  for (const RegressionRule* rule : bloc.rules) {
    auto line = evaluate_rule(*rule, pairing, differences, debug);
    line.status = grade_count(static_cast<double>(line.count), rule->warning_threshold, rule->critical_threshold);
    statuses.push_back(line.status);
    lines.push_back(std::move(line));
  }
  const auto bloc_status = combined_status(statuses);
  print_block_header(out, bloc.title, bloc_status);
  // front() is valid because form_blocs creates a bloc only together with its first rule. That
  // rule's flag decides for the entire bloc.
  const bool show_all = bloc.rules.front()->shows_every_line;
  // Lines graded Ok are otherwise left out, so a bloc may print only its header.
  for (const auto& line : lines)
    if (show_all || line.status.level != Level::Ok) print_line(out, line, key_field, debug);
  out.print("");
  return bloc_status.level == Level::Critical ? CheckVerdict::Critical : CheckVerdict::Passed;
}

// The first such rule in configuration order is used. nullptr is a valid answer, which the key
// field search reports as a malformed rule.
const RegressionRule* find_new_inclusions_rule(const std::vector<RegressionRule>& rules) {
  for (const auto& rule : rules)
    if (rule.kind == RuleKind::NewInclusions) return &rule;
  return nullptr;
}

std::string candidates_text(const std::vector<FieldPair>& candidates) {
  std::string out = "[";
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (i) out += ", ";
    out += "(" + printed_form(Json(candidates[i].first)) + ", " + printed_form(Json(candidates[i].second)) + ")";
  }
  return out + "]";
}

}  // namespace

// Looks only at the first record of each list and takes the first candidate, by group then field,
// that is non-null in both. If (A, id) is null in the old record and (A, num) is set in both, the
// key is A.num. On failure `key` stays unset, and either `malformed_rule` or `reason` says why.
KeyFieldOutcome get_key_field_from_new_inclusions_rule(const RegressionRule* rule, const Json& current_inclusions,
                                                       const Json& old_inclusions) {
  KeyFieldOutcome outcome;
  if (!rule) {
    outcome.malformed_rule = true;
    return outcome;
  }
  // Must come before the front() calls below, which are undefined on an empty list.
  if (current_inclusions.empty() || old_inclusions.empty()) {
    outcome.reason = "Cannot determine key field: empty inclusion lists";
    return outcome;
  }
  const FieldSelection& selection = rule->field_selection;
  if (!selection.readable) {
    outcome.malformed_rule = true;
    return outcome;
  }
  const Json& new_sample = current_inclusions.front();
  const Json& old_sample = old_inclusions.front();
  // The candidates depend on these two samples alone: a field missing from either first record
  // cannot become the key, even if the other records have it.
  const auto candidates = build_candidate_fields(new_sample, old_sample, selection.steps);
  if (candidates.empty()) {
    outcome.reason = "field_selection produced no candidate fields. Config: " + selection.text;
    return outcome;
  }
  for (const auto& [group, field] : candidates) {
    const Json* new_value = field_of(new_sample, group, field);
    const Json* old_value = field_of(old_sample, group, field);
    if (new_value && !new_value->is_null() && old_value && !old_value->is_null()) {
      outcome.key = KeyField{field, group};
      return outcome;
    }
  }
  outcome.reason = "No field in field_selection has values in both first new and old inclusion. Candidates from pipeline: " +
                   candidates_text(candidates) + ". Verify field_selection config or data has proper values.";
  return outcome;
}

namespace {

// The list holding only the first record, if any: all that choosing the key
// field reads of a list.
Json first_record_list(const CompactJsonList& records) {
  // At most one record per list is built as Json; the rest stay compact.
  Json head = Json::array();
  if (!records.empty()) head.push_back(records.at(0));
  return head;
}

// The steps depend on each other in this order: key field, indexes, pairs, differences, blocs.
// Without a key no record can be paired, so both failures return critical before anything is
// compared.
CheckVerdict compare_records(console::Console& out, const CompactJsonList& current, const CompactJsonList& old_inclusions,
                     const std::vector<RegressionRule>& rules, bool debug) {
  auto outcome = get_key_field_from_new_inclusions_rule(find_new_inclusions_rule(rules), first_record_list(current),
                                                        first_record_list(old_inclusions));
  if (outcome.malformed_rule) {
    out.print("Error: 'New Inclusions' rule not found or has no valid field_selection", Style::Critical);
    return CheckVerdict::Critical;
  }
  if (!outcome.key) {
    out.print("Error determining key field: " + outcome.reason, Style::Critical);
    return CheckVerdict::Critical;
  }
  const KeyField& key_field = *outcome.key;
  out.print(fmt::format("Using key field: {}.{}", key_field.group, key_field.field), Style::Dim);
  out.print("");

  // Both indexes must stay alive until the last bloc is printed: the pairs point at their entries,
  // and debug details at their keys.
  const auto current_index = build_inclusion_dict(current, key_field);
  const auto previous_index = build_inclusion_dict(old_inclusions, key_field);
  const auto pairing = pair_indexes(current_index, previous_index);
  const auto differences = diff_all(pairing, current, old_inclusions);

  CheckVerdict verdict = CheckVerdict::Passed;
  // A critical bloc does not stop the loop; the others are still printed, and the worst verdict is
  // kept.
  for (const auto& bloc : form_blocs(rules))
    verdict = worse(verdict, run_bloc(out, bloc, pairing, differences, key_field, debug));
  return verdict;
}

// Reads the previous file and compares.
RegressionOutcome check_against_file(const CheckContext& context, const CompactJsonList& current,
                                     const std::string& old_inclusions_filename) {
  auto& out = context.run.console();
  out.print("");
  out.print("═══ Non Regression Check ═══", Style::Bold);
  out.print("");
  out.print(fmt::format("Loading old inclusions from: {}", old_inclusions_filename), Style::Dim);
  RegressionOutcome outcome;
  std::error_code ec;
  // Asked before loading, because the loader returns nothing both for a missing and for an
  // unreadable file. With the error code the call reports a failure as false instead of throwing.
  const bool exists = std::filesystem::exists(old_inclusions_filename, ec);
  auto old_inclusions = load_json_list_file(out, old_inclusions_filename);
  // Both cases return without setting a verdict; `earlier_file` and `skipped` tell the caller
  // which one it was.
  if (!old_inclusions) {
    out.print(fmt::format("⚠ No old inclusions file found at '{}', skipping non-regression check", old_inclusions_filename),
              Style::Warning);
    // A file that is there but cannot be read is no first run: the reader
    // said why just above.
    outcome.earlier_file = exists ? EarlierFile::Unreadable : EarlierFile::Missing;
    outcome.skipped = exists ? fmt::format("earlier file '{}' cannot be read", old_inclusions_filename)
                             : fmt::format("no earlier file '{}'", old_inclusions_filename);
    return outcome;
  }
  // A file that was read but holds something other than a list is critical, unlike a missing or
  // unreadable one.
  if (!old_inclusions->is_list) {
    out.print(fmt::format("Error: Old inclusions file '{}' does not hold a list of inclusion records", old_inclusions_filename),
              Style::Critical);
    outcome.verdict = CheckVerdict::Critical;
    outcome.earlier_file = EarlierFile::Unreadable;
    outcome.skipped = fmt::format("earlier file '{}' holds no list of inclusion records", old_inclusions_filename);
    return outcome;
  }
  // When the comparison runs, only the verdict is set; `earlier_file` and `skipped` keep their
  // defaults.
  outcome.verdict =
      compare_inclusions(out, current, old_inclusions->list, context.regression_check_config, context.debug_mode);
  return outcome;
}

}  // namespace

// The entry point for two lists already in memory: it prints neither the title nor the loading
// line, and touches no file.
CheckVerdict compare_inclusions(console::Console& out, const CompactJsonList& current_inclusions,
                        const CompactJsonList& old_inclusions, const std::vector<RegressionRule>& rules, bool debug) {
  return compare_records(out, current_inclusions, old_inclusions, rules, debug);
}

// A skipped comparison is visible in the outcome as well as on the console, so callers need not
// read the printed text.
RegressionOutcome non_regression_check(const CheckContext& context, const CompactJsonList& output_inclusions,
                                       const std::string& old_inclusions_filename) {
  return check_against_file(context, output_inclusions, old_inclusions_filename);
}

}  // namespace ov::quality_checks
