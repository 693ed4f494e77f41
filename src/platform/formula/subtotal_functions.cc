// SUBTOTAL and AGGREGATE: a statistic over references that can skip hidden
// rows, the cells of other SUBTOTAL and AGGREGATE formulas (so that nested
// subtotals are not counted twice) and, for AGGREGATE, errors.
#include <algorithm>
#include <cmath>

#include "platform/formula/function_library.h"
#include "platform/formula/number_collection.h"
#include "platform/formula/operators.h"

namespace ov::formula {

namespace {

double mean(const std::vector<double>& v) {
  double total = 0;
  for (double x : v) total += x;
  return total / static_cast<double>(v.size());
}

Scalar variance(const std::vector<double>& v, bool sample) {
  if (v.size() < (sample ? 2u : 1u)) return Error::kDiv0;
  double m = mean(v);
  double squares = 0;
  for (double x : v) squares += (x - m) * (x - m);
  return squares / static_cast<double>(v.size() - (sample ? 1 : 0));
}

Scalar deviation(const std::vector<double>& v, bool sample) {
  Scalar var = variance(v, sample);
  if (const double* x = std::get_if<double>(&var)) return std::sqrt(*x);
  return var;
}

// PERCENTILE.INC / .EXC of sorted values.
Scalar percentile(std::vector<double> v, double k, bool exclusive) {
  if (v.empty()) return Error::kNum;
  std::sort(v.begin(), v.end());
  double n = static_cast<double>(v.size());
  double rank;
  if (exclusive) {
    if (k <= 0 || k >= 1) return Error::kNum;
    rank = k * (n + 1) - 1;
    if (rank < 0 || rank > n - 1) return Error::kNum;
  } else {
    if (k < 0 || k > 1) return Error::kNum;
    rank = k * (n - 1);
  }
  std::size_t low = static_cast<std::size_t>(std::floor(rank));
  double fraction = rank - static_cast<double>(low);
  if (low + 1 >= v.size()) return v[low];
  return v[low] + fraction * (v[low + 1] - v[low]);
}

Scalar kth_value(std::vector<double> v, double k, bool largest) {
  std::size_t index = static_cast<std::size_t>(std::ceil(k));
  if (k < 1 || index > v.size() || v.empty()) return Error::kNum;
  std::sort(v.begin(), v.end());
  return largest ? v[v.size() - index] : v[index - 1];
}

Scalar mode_of(std::vector<double> v) {
  // The value seen most often, the first seen among equals; none repeated is #N/A.
  std::size_t best = 0;
  double value = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    std::size_t count = static_cast<std::size_t>(std::count(v.begin(), v.end(), v[i]));
    if (count > best) {
      best = count;
      value = v[i];
    }
  }
  if (best < 2) return Error::kNA;
  return value;
}

// Statistic `code` as SUBTOTAL numbers them (1 AVERAGE .. 11 VARP), then
// AGGREGATE's own (12 MEDIAN .. 19 QUARTILE.EXC, which take `k`).
Scalar statistic(int code, std::span<const Arg> refs, const CallContext& ctx, Skipping skipping,
                 std::optional<double> k = std::nullopt) {
  if (code == 2) return static_cast<double>(count_values(refs, ctx, CountKind::kNumbers, skipping));
  if (code == 3) return static_cast<double>(count_values(refs, ctx, CountKind::kNonBlank, skipping));
  auto numbers = collect_numbers(refs, ctx, skipping);
  if (!numbers) return *numbers.error;
  const std::vector<double>& v = numbers.value;
  switch (code) {
    case 1: return v.empty() ? Scalar(Error::kDiv0) : number_result(mean(v));
    case 4: return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
    case 5: return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
    case 6: {
      double product = v.empty() ? 0 : 1;
      for (double x : v) product *= x;
      return number_result(product);
    }
    case 7: return deviation(v, true);
    case 8: return deviation(v, false);
    case 9: {
      double total = 0;
      for (double x : v) total += x;
      return number_result(total);
    }
    case 10: return variance(v, true);
    case 11: return variance(v, false);
    case 12: return v.empty() ? Scalar(Error::kNum) : percentile(v, 0.5, false);
    case 13: return mode_of(v);
    case 14: return kth_value(v, *k, true);
    case 15: return kth_value(v, *k, false);
    case 16: return percentile(v, *k, false);
    case 17: return std::floor(*k) < 0 || std::floor(*k) > 4 ? Scalar(Error::kNum) : percentile(v, std::floor(*k) / 4, false);
    case 18: return percentile(v, *k, true);
    case 19: return std::floor(*k) <= 0 || std::floor(*k) >= 4 ? Scalar(Error::kNum) : percentile(v, std::floor(*k) / 4, true);
    default: return Error::kValue;
  }
}

Value subtotal(std::span<const Arg> args, const CallContext& ctx) {
  auto code = to_number(args[0].scalar(), ctx.date_system());
  if (!code) return *code.error;
  int c = static_cast<int>(std::trunc(code.value));
  Skipping skipping;
  skipping.subtotals = true;
  if (c >= 101 && c <= 111) {
    skipping.hidden_rows = true;
    c -= 100;
  } else if (c >= 1 && c <= 11) {
    skipping.filtered_rows = true;
  } else {
    return Error::kValue;
  }
  auto refs = args.subspan(1);
  for (const Arg& ref : refs)
    if (!ref.is_reference()) return Error::kValue;
  return statistic(c, refs, ctx, skipping);
}

Value aggregate(std::span<const Arg> args, const CallContext& ctx) {
  auto code = to_number(args[0].scalar(), ctx.date_system());
  if (!code) return *code.error;
  auto options = to_number(args[1].scalar(), ctx.date_system());
  if (!options) return *options.error;
  int c = static_cast<int>(std::trunc(code.value));
  int o = static_cast<int>(std::trunc(options.value));
  if (c < 1 || c > 19 || o < 0 || o > 7) return Error::kValue;
  Skipping skipping;
  skipping.subtotals = o <= 3;
  skipping.hidden_rows = o == 1 || o == 3 || o == 5 || o == 7;
  skipping.errors = o == 2 || o == 3 || o == 6 || o == 7;
  auto refs = args.subspan(2);
  if (c >= 14) {
    // AGGREGATE(function, options, array, k)
    if (refs.size() != 2) return Error::kValue;
    Scalar k_value = refs[1].grids().front().value(0, 0);
    if (const Error* e = std::get_if<Error>(&k_value)) return *e;
    auto k = to_number(k_value, ctx.date_system());
    if (!k) return *k.error;
    return statistic(c, refs.subspan(0, 1), ctx, skipping, k.value);
  }
  return statistic(c, refs, ctx, skipping);
}

}  // namespace

void register_subtotal_functions(FunctionRegistry& registry) {
  registry.add({"SUBTOTAL", 2, 255, {Param::kScalar, Param::kReference}, subtotal});
  registry.add({"AGGREGATE", 3, 255, {Param::kScalar, Param::kScalar, Param::kArray}, aggregate});
}

}  // namespace ov::formula
