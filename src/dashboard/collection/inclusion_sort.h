// The order of the inclusions file: by organisation name, then inclusion
// date (readable dates first, oldest first), then pseudonym; records with
// equal keys keep the order in which they were gathered.
#pragma once

#include <optional>
#include <string>

#include "platform/json/value.h"

namespace ov {

// Days since 1970-01-01 of a "day/month/year" text (one or two digits for
// day and month, four for the year, a real calendar date); nothing for any
// other value.
std::optional<long> parse_inclusion_date(const Json* value);

// Sorts the inclusion records (a JSON array) in place.
void sort_inclusions(Json& inclusions);

}  // namespace ov
