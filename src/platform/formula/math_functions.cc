// SUM, COUNT, COUNTA, COUNTBLANK, MIN, MAX, AVERAGE, SUMPRODUCT, ROUND,
// ROUNDUP, ROUNDDOWN, INT, TRUNC, MOD, ABS, SIGN, POWER, SQRT.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/formula/cell_source.h"
#include "platform/formula/coercion.h"
#include "platform/formula/function_library.h"
#include "platform/formula/number_collection.h"
#include "platform/formula/operators.h"

namespace ov::formula {

namespace {

Value sum(std::span<const Arg> args, const CallContext& ctx) {
  if (args.size() == 1 && args[0].is_reference() && args[0].value().reference().areas.size() == 1) {
    const Area& area = args[0].value().reference().areas.front();
    if (auto total = ctx.source().column_sum(area.sheet, area.cells)) {
      if (const Error* e = std::get_if<Error>(&*total)) return *e;
      return number_result(std::get<double>(*total));
    }
  }
  auto numbers = collect_numbers(args, ctx, {});
  if (!numbers) return *numbers.error;
  double total = 0;
  for (double n : numbers.value) total += n;
  return number_result(total);
}

Value average(std::span<const Arg> args, const CallContext& ctx) {
  auto numbers = collect_numbers(args, ctx, {});
  if (!numbers) return *numbers.error;
  if (numbers.value.empty()) return Error::kDiv0;
  double total = 0;
  for (double n : numbers.value) total += n;
  return number_result(total / static_cast<double>(numbers.value.size()));
}

Value min_of(std::span<const Arg> args, const CallContext& ctx) {
  auto numbers = collect_numbers(args, ctx, {});
  if (!numbers) return *numbers.error;
  if (numbers.value.empty()) return 0.0;
  double m = numbers.value.front();
  for (double n : numbers.value) m = std::min(m, n);
  return m;
}

Value max_of(std::span<const Arg> args, const CallContext& ctx) {
  auto numbers = collect_numbers(args, ctx, {});
  if (!numbers) return *numbers.error;
  if (numbers.value.empty()) return 0.0;
  double m = numbers.value.front();
  for (double n : numbers.value) m = std::max(m, n);
  return m;
}

Value count(std::span<const Arg> args, const CallContext& ctx) {
  return static_cast<double>(count_values(args, ctx, CountKind::kNumbers, {}));
}

Value counta(std::span<const Arg> args, const CallContext& ctx) {
  return static_cast<double>(count_values(args, ctx, CountKind::kNonBlank, {}));
}

Value countblank(std::span<const Arg> args, const CallContext&) {
  double blanks = 0;
  for (const Grid& grid : args[0].grids()) {
    double used = 0;
    for (int r = 0; r < grid.used_rows(); ++r)
      for (int c = 0; c < grid.used_cols(); ++c) {
        Scalar s = grid.value(r, c);
        const std::string* text = std::get_if<std::string>(&s);
        if (std::holds_alternative<Blank>(s) || (text && text->empty())) ++blanks;
        ++used;
      }
    blanks += static_cast<double>(grid.rows()) * grid.cols() - used;
  }
  return blanks;
}

// SUMPRODUCT: blocks of one size, multiplied element by element; what is
// not a number counts as 0, an error is the result.
Value sumproduct(std::span<const Arg> args, const CallContext&) {
  std::vector<std::vector<Grid>> all;
  for (const Arg& arg : args) {
    if (arg.is_missing()) return Error::kValue;
    if (auto e = arg.value().error()) return *e;
    all.push_back(arg.grids());
    if (all.back().size() != 1) return Error::kValue;
  }
  const Grid& first = all.front().front();
  int rows = first.rows();
  int cols = first.cols();
  int used_rows = 0;
  int used_cols = 0;
  for (const auto& grids : all) {
    const Grid& g = grids.front();
    if (g.rows() != rows || g.cols() != cols) return Error::kValue;
    used_rows = std::max(used_rows, g.used_rows());
    used_cols = std::max(used_cols, g.used_cols());
  }
  double total = 0;
  for (int r = 0; r < used_rows; ++r)
    for (int c = 0; c < used_cols; ++c) {
      double product = 1;
      for (const auto& grids : all) {
        Scalar s = grids.front().value(r, c);
        if (const Error* e = std::get_if<Error>(&s)) return *e;
        // A single value, not an array of them, must be a number (Excel:
        // SUMPRODUCT(A1:A1,B1:B1) with a text in A1 is #VALUE!).
        if (rows == 1 && cols == 1 && std::holds_alternative<std::string>(s)) return Error::kValue;
        const double* n = std::get_if<double>(&s);
        product *= n ? *n : 0.0;
      }
      total += product;
    }
  return number_result(total);
}

Coerced<double> number_arg(std::span<const Arg> args, std::size_t i, double otherwise, const CallContext& ctx) {
  if (i >= args.size() || args[i].is_missing()) return otherwise;
  return to_number(args[i].scalar(), ctx.date_system());
}

// The value held to 15 significant digits, as Excel sees a number before it
// rounds it: 2.675 * 100 is 267.49999999999997 in binary, 267.5 to Excel.
double to_15_digits(double value) {
  if (value == 0 || !std::isfinite(value)) return value;
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.15g", value);
  return std::strtod(buffer, nullptr);
}

enum class Rounding { kNearest, kUp, kDown };

Scalar round_to(double x, double digits, Rounding mode) {
  int d = static_cast<int>(std::trunc(digits));
  if (d > 15) d = 15;
  if (d < -15) return 0.0;
  double scale = std::pow(10.0, std::abs(d));
  double scaled = to_15_digits(d >= 0 ? std::fabs(x) * scale : std::fabs(x) / scale);
  double rounded;
  switch (mode) {
    case Rounding::kNearest: rounded = std::floor(scaled + 0.5); break;
    case Rounding::kUp: rounded = std::ceil(scaled); break;
    default: rounded = std::floor(scaled); break;
  }
  double result = d >= 0 ? rounded / scale : rounded * scale;
  return number_result(x < 0 ? -result : result);
}

template <Rounding mode>
Value round_fn(std::span<const Arg> args, const CallContext& ctx) {
  auto x = number_arg(args, 0, 0, ctx);
  if (!x) return *x.error;
  auto digits = number_arg(args, 1, 0, ctx);
  if (!digits) return *digits.error;
  return round_to(x.value, digits.value, mode);
}

Value trunc_fn(std::span<const Arg> args, const CallContext& ctx) {
  auto x = number_arg(args, 0, 0, ctx);
  if (!x) return *x.error;
  auto digits = number_arg(args, 1, 0, ctx);
  if (!digits) return *digits.error;
  return round_to(x.value, digits.value, Rounding::kDown);
}

template <double (*f)(double)>
Value unary_fn(std::span<const Arg> args, const CallContext& ctx) {
  auto x = number_arg(args, 0, 0, ctx);
  if (!x) return *x.error;
  return number_result(f(x.value));
}

double round_down_to_integer(double x) { return std::floor(x); }
double abs_of(double x) { return std::fabs(x); }
double sign_of(double x) { return x > 0 ? 1.0 : x < 0 ? -1.0 : 0.0; }

Value sqrt_fn(std::span<const Arg> args, const CallContext& ctx) {
  auto x = number_arg(args, 0, 0, ctx);
  if (!x) return *x.error;
  if (x.value < 0) return Error::kNum;
  return std::sqrt(x.value);
}

Value mod_fn(std::span<const Arg> args, const CallContext& ctx) {
  auto a = number_arg(args, 0, 0, ctx);
  if (!a) return *a.error;
  auto b = number_arg(args, 1, 0, ctx);
  if (!b) return *b.error;
  if (b.value == 0) return Error::kDiv0;
  double q = std::floor(a.value / b.value);
  return number_result(a.value - b.value * q);
}

Value power_fn(std::span<const Arg> args, const CallContext& ctx) {
  return apply_binary(Op::kPow, args[0].scalar(), args[1].scalar(), ctx.date_system());
}

}  // namespace

void register_math_functions(FunctionRegistry& registry) {
  registry.add({"SUM", 1, 255, {Param::kReference}, sum});
  registry.add({"AVERAGE", 1, 255, {Param::kReference}, average});
  registry.add({"MIN", 1, 255, {Param::kReference}, min_of});
  registry.add({"MAX", 1, 255, {Param::kReference}, max_of});
  registry.add({"COUNT", 1, 255, {Param::kReference}, count});
  registry.add({"COUNTA", 1, 255, {Param::kReference}, counta});
  registry.add({"COUNTBLANK", 1, 1, {Param::kReference}, countblank});
  registry.add({"SUMPRODUCT", 1, 255, {Param::kArray}, sumproduct});
  registry.add({"ROUND", 2, 2, {Param::kScalar}, round_fn<Rounding::kNearest>});
  registry.add({"ROUNDUP", 2, 2, {Param::kScalar}, round_fn<Rounding::kUp>});
  registry.add({"ROUNDDOWN", 2, 2, {Param::kScalar}, round_fn<Rounding::kDown>});
  registry.add({"TRUNC", 1, 2, {Param::kScalar}, trunc_fn});
  registry.add({"INT", 1, 1, {Param::kScalar}, unary_fn<round_down_to_integer>});
  registry.add({"ABS", 1, 1, {Param::kScalar}, unary_fn<abs_of>});
  registry.add({"SIGN", 1, 1, {Param::kScalar}, unary_fn<sign_of>});
  registry.add({"SQRT", 1, 1, {Param::kScalar}, sqrt_fn});
  registry.add({"MOD", 2, 2, {Param::kScalar}, mod_fn});
  registry.add({"POWER", 2, 2, {Param::kScalar}, power_fn});
}

}  // namespace ov::formula
