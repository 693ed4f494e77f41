#include "quality_checks/value_order.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ov::quality_checks {
namespace {

bool is_numeric(const Json& v) { return v.is_number() || v.is_boolean(); }

std::string number_key(const Json& v) {
  if (v.is_boolean()) return v.get<bool>() ? "1" : "0";
  if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
  if (v.is_number_unsigned()) return std::to_string(v.get<std::uint64_t>());
  double d = v.get<double>();
  if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18) return std::to_string(static_cast<std::int64_t>(d));
  return float_text(d);
}

long double number_value(const Json& v) {
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number_unsigned()) return static_cast<long double>(v.get<std::uint64_t>());
  if (v.is_number_integer()) return static_cast<long double>(v.get<std::int64_t>());
  return v.get<double>();
}

int kind_rank(const Json& v) {
  if (is_numeric(v)) return 0;
  if (v.is_string()) return 1;
  return 2;
}

}  // namespace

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
  if (ra == 0) {
    if (a.is_number_integer() && b.is_number_integer() && !a.is_number_unsigned() && !b.is_number_unsigned())
      return a.get<std::int64_t>() < b.get<std::int64_t>();
    return number_value(a) < number_value(b);
  }
  if (ra == 1) return a.get_ref<const std::string&>() < b.get_ref<const std::string&>();
  return equality_key(a) < equality_key(b);
}

}  // namespace ov::quality_checks
