// The organization list of a collection run: excluded centres dropped, the
// four counters the service reports for each organization, the total of
// inclusions they announce, and the order in which organizations are
// processed and written (most patients first).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/error.h"
#include "dashboard/collection/study_service.h"
#include "platform/json/value.h"

namespace ov {

// An organization that cannot be processed (no identifier, no statistics to
// read); the message names the organization.
struct OrganizationError : Error {
  explicit OrganizationError(const std::string& message) : Error(ErrorKind::Service, message) {}
};

// The organizations (a JSON array from the service) whose "id" is not one
// of `excluded_ids`, in their order. Throws OrganizationError when the
// service gave no list (the call was skipped) or something that is not one.
Json exclude_organizations(const std::optional<Json>& organizations, const std::vector<std::string>& excluded_ids);

// True for a value that can name an organization or a patient in a request
// (a text or a number).
bool is_identifier(const Json& value);

// Fetches the organization's statistics and writes patients_count,
// preincluded_count, included_count and prematurely_terminated_count into
// it (0 for a counter the service left out). Returns the organization.
Json get_organization_counters(StudyService& service, Json organization);

// Sum of patients_count (0 where absent, not a number or beyond any real
// count; fractions cut).
std::int64_t total_inclusions_count(const Json& organizations);

// patients_count descending, ties by "name" ascending in code-point order
// (case-sensitive; a missing name counts as empty). Stable.
void sort_organizations(Json& organizations);

}  // namespace ov
