// The coherence check: recounts, from the inclusion records, the four
// counters the service reports per organization (patients, pre-included,
// included, prematurely terminated) and shows where the two disagree, for
// the whole study and organization by organization.
#pragma once

#include <array>

#include "platform/console/console.h"
#include "platform/json/compact_json_list.h"
#include "platform/json/value.h"
#include "quality_checks/check_verdict.h"

namespace ov::quality_checks {

// Patients, pre-included, included, prematurely terminated.
using Counters = std::array<long long, 4>;

// The Detail figures of the records, all of them (`organization_id` null)
// or those of one organization.
Counters calculate_detail_counters_with_ap(const Json& inclusions, const Json& organization_id = nullptr);

// Prints the check; critical when any line was CRITICAL. The records stay
// compact: only the fields the check reads are built as Json.
CheckVerdict coherence_check(console::Console& out, const CompactJsonList& output_inclusions, const Json& organizations_list);

}  // namespace ov::quality_checks
