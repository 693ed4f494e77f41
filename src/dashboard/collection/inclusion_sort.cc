#include "dashboard/collection/inclusion_sort.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <vector>

#include <date/date.h>

#include "utils/value_paths.h"

namespace ov {
namespace {

// Reads 1..max_digits digits at `pos`; advances it.
std::optional<int> read_number(const std::string& text, std::size_t& pos, std::size_t min_digits,
                               std::size_t max_digits) {
  std::size_t start = pos;
  int value = 0;
  while (pos < text.size() && pos - start < max_digits && std::isdigit(static_cast<unsigned char>(text[pos]))) {
    value = value * 10 + (text[pos++] - '0');
  }
  if (pos - start < min_digits) return std::nullopt;
  return value;
}

// A text key; values that are not texts sort by their text form, and a
// missing field as the empty text.
std::string text_key(const Json& record, const char* group, const char* field) {
  auto value = get_nested_value(&record, {group, field}, Json(""));
  if (!value || value->is_null()) return "";
  return value->is_string() ? value->get<std::string>() : text_form(*value);
}

struct SortKey {
  std::string organisation;
  long date;  // unreadable dates: after every readable one
  std::string pseudo;
};

}  // namespace

std::optional<long> parse_inclusion_date(const Json* value) {
  if (!value || !value->is_string()) return std::nullopt;
  const std::string& text = value->get_ref<const std::string&>();
  std::size_t pos = 0;
  auto day = read_number(text, pos, 1, 2);
  if (!day || pos >= text.size() || text[pos++] != '/') return std::nullopt;
  auto month = read_number(text, pos, 1, 2);
  if (!month || pos >= text.size() || text[pos++] != '/') return std::nullopt;
  auto year = read_number(text, pos, 4, 4);
  if (!year || pos != text.size()) return std::nullopt;
  date::year_month_day ymd{date::year{*year}, date::month{static_cast<unsigned>(*month)},
                           date::day{static_cast<unsigned>(*day)}};
  if (!ymd.ok()) return std::nullopt;
  return static_cast<long>(date::sys_days{ymd}.time_since_epoch().count());
}

void sort_inclusions(Json& inclusions) {
  if (!inclusions.is_array()) return;
  auto& list = inclusions.get_ref<Json::array_t&>();
  std::vector<SortKey> keys;
  keys.reserve(list.size());
  for (const auto& record : list) {
    auto date_value = get_nested_value(&record, {"Inclusion", "Inclusion_Date"}, Json(""));
    auto date = parse_inclusion_date(date_value ? &*date_value : nullptr);
    keys.push_back({text_key(record, "Patient_Identification", "Organisation_Name"),
                    date.value_or(std::numeric_limits<long>::max()),
                    text_key(record, "Patient_Identification", "Pseudo")});
  }
  std::vector<std::size_t> order(list.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const SortKey& x = keys[a];
    const SortKey& y = keys[b];
    if (x.organisation != y.organisation) return x.organisation < y.organisation;
    if (x.date != y.date) return x.date < y.date;
    return x.pseudo < y.pseudo;
  });
  Json::array_t sorted;
  sorted.reserve(list.size());
  for (std::size_t i : order) sorted.push_back(std::move(list[i]));
  list = std::move(sorted);
}

}  // namespace ov
