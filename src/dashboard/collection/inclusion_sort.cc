/*
 * Turns day/month/year texts into day counts and uses them to put a compact list of inclusion
 * records in order. sort_inclusions reads each record once into a key of plain values, sorts
 * positions instead of records, and hands the finished permutation to the list. Missing or odd
 * fields never stop the sort: they fall back to an empty text or to a date later than any real
 * one.
 */
#include "dashboard/collection/inclusion_sort.h"

#include <algorithm>
#include <limits>
#include <vector>

#include <date/date.h>

#include "platform/text/ascii.h"

namespace ov {
namespace {

// Reads 1..max_digits digits at `pos`; advances it.
std::optional<int> read_number(std::string_view text, std::size_t& pos, std::size_t min_digits, std::size_t max_digits) {
  // On failure `pos` may already have moved, so a caller has to give up rather than retry. Digits
  // past max_digits stay unread: "123/01/2024" yields 12, and the caller then finds '3' where it
  // needs '/'.
  std::size_t start = pos;
  int value = 0;
  while (pos < text.size() && pos - start < max_digits && is_ascii_digit(text[pos])) {
    value = value * 10 + (text[pos++] - '0');
  }
  if (pos - start < min_digits) return std::nullopt;
  return value;
}

// The field of a record read as get_nested_value reads it: nothing when the
// group is not a map, the field is missing or it is null.
std::optional<CompactValue> field_of(CompactValue record, const char* group, const char* field) {
  auto group_value = record.find(group);
  auto value = group_value ? group_value->find(field) : std::nullopt;
  if (!value || value->is_null()) return std::nullopt;
  return value;
}

// A text key; values that are not texts sort by their text form, and a
// missing field as the empty text.
std::string text_key(CompactValue record, const char* group, const char* field) {
  auto value = field_of(record, group, field);
  if (!value) return "";
  return value->is_string() ? std::string(value->text()) : text_form(value->to_json());
}

// A date that is not a text, such as the number 20240305, counts as unreadable and is not
// converted.
std::optional<long> date_key(CompactValue record) {
  auto value = field_of(record, "Inclusion", "Inclusion_Date");
  if (!value || !value->is_string()) return std::nullopt;
  return parse_inclusion_date(value->text());
}

struct SortKey {
  std::string organisation;
  long date;  // unreadable dates: after every readable one
  std::string pseudo;
};

}  // namespace

std::optional<long> parse_inclusion_date(const Json* value) {
  if (!value || !value->is_string()) return std::nullopt;
  return parse_inclusion_date(value->get_ref<const std::string&>());
}

// "5/3/2024" reads 5, 3 and 2024 and gives 19787, the same as "05/03/2024".
std::optional<long> parse_inclusion_date(std::string_view text) {
  std::size_t pos = 0;
  auto day = read_number(text, pos, 1, 2);
  // The bounds test must stay ahead of text[pos++], which both checks the slash and steps over it.
  if (!day || pos >= text.size() || text[pos++] != '/') return std::nullopt;
  auto month = read_number(text, pos, 1, 2);
  if (!month || pos >= text.size() || text[pos++] != '/') return std::nullopt;
  auto year = read_number(text, pos, 4, 4);
  // The whole text must be used up, so a trailing space or a fifth year digit makes the date
  // unreadable.
  if (!year || pos != text.size()) return std::nullopt;
  date::year_month_day ymd{date::year{*year}, date::month{static_cast<unsigned>(*month)},
                           date::day{static_cast<unsigned>(*day)}};
  // Must precede the conversion to days, which would turn 29/02/2023 into a day in March instead
  // of refusing it.
  if (!ymd.ok()) return std::nullopt;
  return static_cast<long>(date::sys_days{ymd}.time_since_epoch().count());
}

void sort_inclusions(CompactJsonList& inclusions) {
  std::vector<SortKey> keys;
  keys.reserve(inclusions.size());
  for (std::size_t i = 0; i < inclusions.size(); ++i) {
    const CompactValue record = inclusions.view(i);
    keys.push_back({text_key(record, "Patient_Identification", "Organisation_Name"),
                    date_key(record).value_or(std::numeric_limits<long>::max()),
                    text_key(record, "Patient_Identification", "Pseudo")});
  }
  std::vector<std::size_t> order(keys.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Positions start in gathered order, so a stable sort of them keeps records with equal keys in
  // that order. Texts compare by bytes, hence case-sensitively.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const SortKey& x = keys[a];
    const SortKey& y = keys[b];
    if (x.organisation != y.organisation) return x.organisation < y.organisation;
    if (x.date != y.date) return x.date < y.date;
    return x.pseudo < y.pseudo;
  });
  // order[i] is the old position of the record that belongs at position i.
  inclusions.reorder(order);
}

}  // namespace ov
