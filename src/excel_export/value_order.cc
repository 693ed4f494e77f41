#include "excel_export/value_order.h"

#include <fmt/format.h>

namespace ov::excel_export {
namespace {

bool is_numeric(const Json& v) { return v.is_number() || v.is_boolean(); }

const char* kind_name(const Json& v) {
  if (v.is_string()) return "text";
  if (v.is_boolean()) return "boolean";
  if (v.is_number()) return "number";
  if (v.is_array()) return "list";
  if (v.is_object()) return "map";
  return "null";
}

int sign(long double d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

int compare_numbers(const Json& a, const Json& b) {
  auto whole = [](const Json& v) -> __int128 {
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_number_unsigned()) return static_cast<__int128>(v.get<std::uint64_t>());
    return static_cast<__int128>(v.get<std::int64_t>());
  };
  if (!a.is_number_float() && !b.is_number_float()) {
    auto x = whole(a), y = whole(b);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  auto real = [&](const Json& v) -> long double {
    return v.is_number_float() ? static_cast<long double>(v.get<double>()) : static_cast<long double>(whole(v));
  };
  return sign(real(a) - real(b));
}

int compare_lists(const Json& a, const Json& b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (values_equal(a[i], b[i])) continue;
    return compare_ordered(a[i], b[i]);
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

}  // namespace

UnorderedComparisonError unordered(const Json& a, const Json& b) {
  return UnorderedComparisonError(fmt::format("Cannot order {} ({}) against {} ({})", printed_form(a), kind_name(a),
                                              printed_form(b), kind_name(b)));
}

int compare_ordered(const Json& a, const Json& b) {
  if (is_numeric(a) && is_numeric(b)) return compare_numbers(a, b);
  if (a.is_string() && b.is_string()) {
    int c = a.get_ref<const std::string&>().compare(b.get_ref<const std::string&>());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  if (a.is_array() && b.is_array()) return compare_lists(a, b);
  throw unordered(a, b);
}

}  // namespace ov::excel_export
