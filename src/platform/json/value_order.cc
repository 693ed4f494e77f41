#include "platform/json/value_order.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>

namespace ov {
namespace {

bool is_numeric(const Json& v) { return v.is_number() || v.is_boolean(); }

__int128 whole_value(const Json& v) {
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number_unsigned()) return static_cast<__int128>(v.get<std::uint64_t>());
  return static_cast<__int128>(v.get<std::int64_t>());
}

long double real_value(const Json& v) {
  return v.is_number_float() ? static_cast<long double>(v.get<double>()) : static_cast<long double>(whole_value(v));
}

int three_way(std::partial_ordering order) { return order < 0 ? -1 : (order > 0 ? 1 : 0); }

const char* kind_name(const Json& v) {
  if (v.is_string()) return "text";
  if (v.is_boolean()) return "boolean";
  if (v.is_number()) return "number";
  if (v.is_array()) return "list";
  if (v.is_object()) return "map";
  return "null";
}

UnorderedComparisonError unordered(const Json& a, const Json& b) {
  return UnorderedComparisonError(fmt::format("Cannot order {} ({}) against {} ({})", printed_form(a), kind_name(a),
                                              printed_form(b), kind_name(b)));
}

int compare_lists(const Json& a, const Json& b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (values_equal(a[i], b[i])) continue;
    return compare_ordered(a[i], b[i]);
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

std::string number_key(const Json& v) {
  if (v.is_boolean()) return v.get<bool>() ? "1" : "0";
  if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
  if (v.is_number_unsigned()) return std::to_string(v.get<std::uint64_t>());
  double d = v.get<double>();
  if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18) return std::to_string(static_cast<std::int64_t>(d));
  return float_text(d);
}

// Numbers, then texts, then everything else.
int kind_rank(const Json& v) {
  if (is_numeric(v)) return 0;
  if (v.is_string()) return 1;
  return 2;
}

}  // namespace

std::partial_ordering compare_numbers(const Json& a, const Json& b) {
  if (!a.is_number_float() && !b.is_number_float()) return whole_value(a) <=> whole_value(b);
  return real_value(a) <=> real_value(b);
}

int compare_ordered(const Json& a, const Json& b) {
  if (is_numeric(a) && is_numeric(b)) return three_way(compare_numbers(a, b));
  if (a.is_string() && b.is_string()) return three_way(a.get_ref<const std::string&>() <=> b.get_ref<const std::string&>());
  if (a.is_array() && b.is_array()) return compare_lists(a, b);
  throw unordered(a, b);
}

std::string equality_key(const Json& v) {
  // Built by appending: g++ 12 warns falsely on "x" + std::string&&.
  std::string tagged;
  if (is_numeric(v)) return tagged.append("n").append(number_key(v));
  if (v.is_string()) return tagged.append("s").append(v.get_ref<const std::string&>());
  if (v.is_array()) {
    std::string out = "[";
    for (const auto& e : v) {
      auto k = equality_key(e);
      out += std::to_string(k.size()) + ":" + k;
    }
    return out + "]";
  }
  if (v.is_object()) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (auto it = v.begin(); it != v.end(); ++it) entries.emplace_back(it.key(), equality_key(it.value()));
    std::sort(entries.begin(), entries.end());
    std::string out = "{";
    for (const auto& [k, val] : entries)
      out += std::to_string(k.size()) + ":" + k + std::to_string(val.size()) + ":" + val;
    return out + "}";
  }
  return "z";  // null
}

bool key_less(const Json& a, const Json& b) {
  int ra = kind_rank(a), rb = kind_rank(b);
  if (ra != rb) return ra < rb;
  if (ra == 0) return compare_numbers(a, b) < 0;
  if (ra == 1) return a.get_ref<const std::string&>() < b.get_ref<const std::string&>();
  return equality_key(a) < equality_key(b);
}

}  // namespace ov
