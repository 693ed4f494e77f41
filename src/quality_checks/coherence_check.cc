#include "quality_checks/coherence_check.h"

#include <string>
#include <unordered_map>

#include <fmt/format.h>

#include "quality_checks/check_status.h"
#include "platform/text/lower_case.h"
#include "platform/json/value_order.h"
#include "platform/json/value_paths.h"

namespace ov::quality_checks {
namespace {

enum Figure { Patients, PreIncluded, Included, PrematurelyTerminated };

const std::string kApSuffix = " - AP";

// A status adds to at most one of the three categories; the " - AP" suffix
// wins over the prefix.
void count_status(const Json* status, Counters& counters) {
  ++counters[Patients];
  if (!status || !status->is_string()) return;
  const auto& text = status->get_ref<const std::string&>();
  if (text.size() >= kApSuffix.size() && text.compare(text.size() - kApSuffix.size(), kApSuffix.size(), kApSuffix) == 0) {
    ++counters[PrematurelyTerminated];
    return;
  }
  const auto lower = lower_case(text);
  if (lower.rfind("pré-incluse", 0) == 0) {
    ++counters[PreIncluded];
  } else if (lower.rfind("incluse", 0) == 0) {
    ++counters[Included];
  }
}

const char* const kIdentificationGroup = "Patient_Identification";
const char* const kInclusionGroup = "Inclusion";

std::optional<Json> record_field(const Json& record, const char* group, const char* field) {
  return get_nested_value(&record, {Json(group), Json(field)});
}

// An identifier that filters: present and not empty.
bool is_given(const Json& id) {
  if (id.is_null()) return false;
  if (id.is_string()) return !id.get_ref<const std::string&>().empty();
  if (id.is_array() || id.is_object()) return !id.empty();
  return true;
}

long long counter_of(const Json& organization, const char* name) {
  if (!organization.is_object()) return 0;
  auto it = organization.find(name);
  if (it == organization.end() || !it->is_number()) return 0;
  return it->is_number_float() ? static_cast<long long>(it->get<double>()) : it->get<long long>();
}

Counters stats_of(const Json& organization) {
  return {counter_of(organization, "patients_count"), counter_of(organization, "preincluded_count"),
          counter_of(organization, "included_count"), counter_of(organization, "prematurely_terminated_count")};
}

std::string figures(const Counters& c) { return fmt::format("{}/{}/{}/{}", c[0], c[1], c[2], c[3]); }

std::string comparison_text(const std::string& name, const Counters& stats, const Counters& detail) {
  return fmt::format("{} - Stats({}) vs Detail({})", name, figures(stats), figures(detail));
}

// The Detail figures of every organization identifier at once, so that the
// per-organization lines cost one pass over the records.
std::unordered_map<std::string, Counters> detail_by_organization(const Json& inclusions) {
  std::unordered_map<std::string, Counters> by_id;
  if (!inclusions.is_array()) return by_id;
  for (const auto& record : inclusions) {
    auto id = record_field(record, kIdentificationGroup, "Organisation_Id");
    if (!id || !is_given(*id)) continue;
    auto status = record_field(record, kInclusionGroup, "Inclusion_Status");
    count_status(status ? &*status : nullptr, by_id[equality_key(*id)]);
  }
  return by_id;
}

}  // namespace

Counters calculate_detail_counters_with_ap(const Json& inclusions, const Json& organization_id) {
  Counters counters{};
  if (!inclusions.is_array()) return counters;
  const bool filtered = is_given(organization_id);
  for (const auto& record : inclusions) {
    if (filtered) {
      auto id = record_field(record, kIdentificationGroup, "Organisation_Id");
      if (!id || !values_equal(*id, organization_id)) continue;
    }
    auto status = record_field(record, kInclusionGroup, "Inclusion_Status");
    count_status(status ? &*status : nullptr, counters);
  }
  return counters;
}

namespace {

// The check over the parts of the records it reads (see read_part_of).
CheckVerdict check_read_parts(console::Console& out, const Json& output_inclusions, const Json& organizations_list) {
  out.print("");
  out.print("═══ Coherence Check ═══", console::Style::Bold);
  out.print("");
  static const Json no_organizations = Json::array();
  const Json& organizations = organizations_list.is_array() ? organizations_list : no_organizations;

  Counters total_stats{};
  for (const auto& organization : organizations) {
    auto stats = stats_of(organization);
    for (std::size_t i = 0; i < stats.size(); ++i) total_stats[i] += stats[i];
  }
  const auto total_detail = calculate_detail_counters_with_ap(output_inclusions);
  bool has_critical = total_stats != total_detail;
  print_check_line(out, comparison_text("TOTAL", total_stats, total_detail), has_critical ? critical_status() : ok_status(), 0);

  const auto detail_by_id = detail_by_organization(output_inclusions);
  for (const auto& organization : organizations) {
    const Json id = organization.is_object() && organization.contains("id") ? organization["id"] : Json();
    Counters detail{};
    if (is_given(id)) {
      auto it = detail_by_id.find(equality_key(id));
      if (it != detail_by_id.end()) detail = it->second;
    } else {
      detail = total_detail;  // no identifier to filter on: every record counts
    }
    const auto stats = stats_of(organization);
    if (stats == detail) continue;
    has_critical = true;
    const auto name = organization.is_object() && organization.contains("name") ? text_form(organization["name"]) : "Unknown";
    print_check_line(out, comparison_text(name, stats, detail), critical_status(), 1);
  }
  return has_critical ? CheckVerdict::Critical : CheckVerdict::Passed;
}

// What the check reads of a record, as Json: the two fields it looks up, in
// their groups; a group that is not a map, or a record that is not, comes
// whole, so that the lookups answer as on the full record.
Json read_part_of(CompactValue record) {
  if (!record.is_object()) return record.to_json();
  Json part = Json::object();
  for (const auto& [group_name, field_name] :
       {std::pair{kIdentificationGroup, "Organisation_Id"}, std::pair{kInclusionGroup, "Inclusion_Status"}}) {
    auto group = record.find(group_name);
    if (!group) continue;
    if (!group->is_object()) {
      part[group_name] = group->to_json();
      continue;
    }
    Json& read_group = part[group_name] = Json::object();
    if (auto field = group->find(field_name)) read_group[field_name] = field->to_json();
  }
  return part;
}

}  // namespace

CheckVerdict coherence_check(console::Console& out, const CompactJsonList& output_inclusions, const Json& organizations_list) {
  Json read_part = Json::array();
  read_part.get_ref<Json::array_t&>().reserve(output_inclusions.size());
  for (std::size_t i = 0; i < output_inclusions.size(); ++i) read_part.push_back(read_part_of(output_inclusions.view(i)));
  return check_read_parts(out, read_part, organizations_list);
}

}  // namespace ov::quality_checks
