/*
 * Filters the organization list, fills in each organization's counters from the service, sums the
 * patients and orders the list. The functions work on the JSON they are given and keep no state
 * between calls. Counting and sorting tolerate malformed entries by treating them as zero patients
 * and an empty name, whereas fetching counters throws OrganizationError, since a request needs a
 * usable id. The total and the order both rest on patients_count, so they reflect the service's
 * figures only once the counters have been written.
 */
#include "dashboard/collection/organizations.h"

#include <algorithm>

#include <fmt/format.h>

namespace ov {
namespace {

// Record member -> statistics member, in the order the members are added.
constexpr std::pair<const char*, const char*> COUNTERS[] = {
    {"patients_count", "totalInclusions"},
    {"preincluded_count", "preIncluded"},
    {"included_count", "included"},
    {"prematurely_terminated_count", "prematurelyTerminated"},
};

// Unlike patients_of, this keeps fractions and applies no limit, so 5.5 sorts ahead of 5 although
// both add 5 to the total.
double patients_count_of(const Json& organization) {
  if (!organization.is_object()) return 0;
  auto it = organization.find("patients_count");
  return it != organization.end() && it->is_number() ? it->get<double>() : 0;
}

std::string name_of(const Json& organization) {
  if (!organization.is_object()) return "";
  auto it = organization.find("name");
  if (it == organization.end() || it->is_null()) return "";
  return it->is_string() ? it->get<std::string>() : text_form(*it);
}

// Accepts any JSON value, so an error message can be built even for an entry that is not a map.
std::string describe(const Json& organization) {
  std::string name = name_of(organization);
  return name.empty() ? "(unnamed)" : "'" + name + "'";
}

// A counter as a whole number of patients: fractions cut, nonsense (huge,
// not a number) counted as none, so that the total cannot overflow.
std::int64_t patients_of(const Json& count) {
  // At this limit it takes over nine million entries to overflow a 64-bit total. 12.9 counts as
  // 12, and 1e13 as 0.
  constexpr double LARGEST_COUNT = 1e12;
  if (!count.is_number()) return 0;
  double value = count.get<double>();
  // The range must be checked before the cast, because converting a double that does not fit is
  // undefined. Written as a negation, the test also turns NaN into 0.
  if (!(value >= -LARGEST_COUNT && value <= LARGEST_COUNT)) return 0;
  return static_cast<std::int64_t>(value);
}

}  // namespace

Json exclude_organizations(const std::optional<Json>& organizations, const std::vector<std::string>& excluded_ids) {
  if (!organizations) throw OrganizationError("No organization list to process (the request was skipped)");
  if (!organizations->is_array()) throw OrganizationError("The organization list from the service is not a list");
  Json kept = Json::array();
  for (const auto& organization : *organizations) {
    // The `contains` test has to come first: reading an absent key of a const JSON map is
    // undefined.
    const Json* id = organization.is_object() && organization.contains("id") ? &organization["id"] : nullptr;
    // Only text ids can be excluded. An organization with the number 7 as its id stays even when
    // "7" is listed, and so does one with no id.
    bool excluded = id && id->is_string() &&
                    std::find(excluded_ids.begin(), excluded_ids.end(), id->get<std::string>()) != excluded_ids.end();
    if (!excluded) kept.push_back(organization);
  }
  return kept;
}

bool is_identifier(const Json& value) { return value.is_string() || value.is_number(); }

// Works on its own copy, so a throw leaves the caller's organization as it was.
Json get_organization_counters(StudyService& service, Json organization) {
  if (!organization.is_object() || !organization.contains("id")) {
    throw OrganizationError(fmt::format("Organization {} has no id", describe(organization)));
  }
  // A list or a map cannot name a centre: asking the service with it could
  // only fail, batch after batch.
  if (!is_identifier(organization["id"])) {
    throw OrganizationError(fmt::format("Organization {} has an unusable id: {}", describe(organization),
                                        printed_form(organization["id"])));
  }
  std::optional<Json> statistics = service.get_organization_statistics(organization["id"]);
  if (!statistics) {
    throw OrganizationError(fmt::format("No statistics for organization {} (the request was skipped)",
                                        describe(organization)));
  }
  if (!statistics->is_object()) {
    throw OrganizationError(fmt::format("Unreadable statistics for organization {}", describe(organization)));
  }
  for (const auto& [member, statistic] : COUNTERS) {
    auto it = statistics->find(statistic);
    // Replaces a member of the same name that came with the organization. The statistic is copied
    // unchanged whatever its type; one that is not a number later counts as 0 in the total and the
    // order.
    organization[member] = it != statistics->end() ? *it : Json(0);
  }
  return organization;
}

std::int64_t total_inclusions_count(const Json& organizations) {
  std::int64_t total = 0;
  for (const auto& organization : organizations) {
    if (!organization.is_object()) continue;
    auto it = organization.find("patients_count");
    if (it != organization.end()) total += patients_of(*it);
  }
  return total;
}

void sort_organizations(Json& organizations) {
  if (!organizations.is_array()) return;
  // Reaches the underlying vector so that elements can be moved out and back instead of copied.
  auto& list = organizations.get_ref<Json::array_t&>();
  struct Keyed {
    double count;
    std::string name;
    Json organization;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(list.size());
  for (auto& organization : list) {
    // Both keys must be read before the move empties `organization`; braces guarantee this
    // left-to-right evaluation, so the member order of Keyed matters.
    keyed.push_back({patients_count_of(organization), name_of(organization), std::move(organization)});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.count != b.count) return a.count > b.count;
    return a.name < b.name;  // UTF-8 byte order is code-point order
  });
  // `keyed` has one entry per list element, so every moved-from slot is filled again.
  for (std::size_t i = 0; i < list.size(); ++i) list[i] = std::move(keyed[i].organization);
}

}  // namespace ov
