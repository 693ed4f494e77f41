// The order of the inclusions file: by organisation name, then inclusion
// date (readable dates first, oldest first), then pseudonym; records with
// equal keys keep the order in which they were gathered.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/json/compact_json_list.h"
#include "platform/json/value.h"

namespace ov {

// Days since 1970-01-01 of a "day/month/year" text (one or two digits for
// day and month, four for the year, a real calendar date); nothing for any
// other value.
std::optional<long> parse_inclusion_date(const Json* value);
std::optional<long> parse_inclusion_date(std::string_view text);

// Sorts the inclusion records in place.
void sort_inclusions(CompactJsonList& inclusions);

}  // namespace ov
