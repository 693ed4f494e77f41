// COUNTIF, COUNTIFS, SUMIF, SUMIFS, AVERAGEIF, AVERAGEIFS, MINIFS and
// MAXIFS: the cells whose criteria cells all match, counted or aggregated.
#include <algorithm>
#include <limits>
#include <vector>

#include "platform/formula/cell_source.h"
#include "platform/formula/criteria.h"
#include "platform/formula/function_args.h"

namespace ov::formula {
namespace {

using Args = std::span<const Arg>;

// The blocks that the criteria test and the block that is aggregated, all
// of one shape; cells are visited by their offset in the blocks.
struct CriteriaScan {
  std::vector<Grid> criteria_blocks;
  std::vector<Criterion> criteria;
  std::optional<Grid> values;
  int rows = 0;
  int cols = 0;

  // Cells past every block's used part are blank in all of them.
  int used_rows() const {
    int n = values ? values->used_rows() : 0;
    for (const Grid& g : criteria_blocks) n = std::max(n, g.used_rows());
    return std::min(n, rows);
  }
  int used_cols() const {
    int n = values ? values->used_cols() : 0;
    for (const Grid& g : criteria_blocks) n = std::max(n, g.used_cols());
    return std::min(n, cols);
  }
  bool all_match(int r, int c) const {
    for (std::size_t i = 0; i < criteria.size(); ++i)
      if (!criteria[i].matches(criteria_blocks[i].value(r, c))) return false;
    return true;
  }
  bool blanks_match() const {
    return std::all_of(criteria.begin(), criteria.end(), [](const Criterion& c) { return c.matches_blank(); });
  }
  // Calls visit(r, c) for each used offset whose criteria all match.
  template <typename Visit>
  void for_each_match(Visit&& visit) const {
    const int used_r = used_rows(), used_c = used_cols();
    for (int r = 0; r < used_r; ++r)
      for (int c = 0; c < used_c; ++c)
        if (all_match(r, c)) visit(r, c);
  }
  // Matching offsets outside the used part: all blank.
  double unused_matches() const {
    if (!blanks_match()) return 0;
    return static_cast<double>(rows) * cols - static_cast<double>(used_rows()) * used_cols();
  }
};

// The one block of a range argument; nothing for a union of areas, which
// is #VALUE!.
std::optional<Grid> block_of(const Arg& arg) {
  std::vector<Grid> grids = arg.grids();
  if (grids.size() != 1) return std::nullopt;
  return grids[0];
}

// Adds the range/criteria pairs from argument `first` on; #VALUE! when a
// range has not the scan's shape.
std::optional<Error> add_pairs(CriteriaScan& scan, Args args, std::size_t first, const CallContext& context) {
  for (std::size_t i = first; i + 1 < args.size(); i += 2) {
    auto block = block_of(args[i]);
    if (!block) return Error::kValue;
    if (scan.criteria_blocks.empty() && !scan.values) {
      scan.rows = block->rows();
      scan.cols = block->cols();
    } else if (block->rows() != scan.rows || block->cols() != scan.cols) {
      return Error::kValue;
    }
    scan.criteria_blocks.push_back(*block);
    scan.criteria.emplace_back(args[i + 1].scalar(), context.date_system());
  }
  return std::nullopt;
}

// SUMIF's and AVERAGEIF's third argument: its top-left cell starts a block
// of the criteria range's shape, whatever its own size, as in Excel.
// Nothing (#VALUE!) for a union, or an array of another shape.
std::optional<Grid> resized_values(const Arg& arg, int rows, int cols, const CallContext& context) {
  auto block = block_of(arg);
  if (!block) return std::nullopt;
  const Area* area = block->area();
  if (!area) {
    if (block->rows() != rows || block->cols() != cols) return std::nullopt;
    return block;
  }
  Area resized = *area;
  resized.cells.bottom = std::min(resized.cells.top + rows - 1, xlsx::kMaxRow);
  resized.cells.right = std::min(resized.cells.left + cols - 1, xlsx::kMaxColumn);
  return context.grid(resized);
}

// The numbers of the matching value cells, or the first error among them.
struct Numbers {
  double sum = 0;
  double count = 0;
  double min = std::numeric_limits<double>::infinity();
  double max = -std::numeric_limits<double>::infinity();
  std::optional<Error> error;
};

Numbers matching_numbers(const CriteriaScan& scan) {
  Numbers n;
  scan.for_each_match([&](int r, int c) {
    if (n.error) return;
    const Scalar v = scan.values->value(r, c);
    if (const auto* e = std::get_if<Error>(&v)) n.error = *e;
    if (const auto* x = std::get_if<double>(&v)) {
      n.sum += *x;
      ++n.count;
      n.min = std::min(n.min, *x);
      n.max = std::max(n.max, *x);
    }
  });
  return n;
}

// One criterion over cells of the workbook, counted from the block's index
// when the calculation keeps one. Several criteria are scanned: they match
// cell by cell together, which no one block's index tells.
std::optional<double> indexed_count(const CriteriaScan& scan, const CallContext& context) {
  if (scan.criteria.size() != 1) return std::nullopt;
  const Area* area = scan.criteria_blocks[0].area();
  if (!area) return std::nullopt;
  const RangeIndex* index = context.source().range_index(area->sheet, area->cells);
  if (!index) return std::nullopt;
  return scan.criteria[0].count_in(*index);
}

Value countifs(Args args, const CallContext& context) {
  if (args.size() % 2 != 0) return Error::kValue;
  CriteriaScan scan;
  if (auto error = add_pairs(scan, args, 0, context)) return *error;
  if (auto count = indexed_count(scan, context)) return *count;
  double count = scan.unused_matches();
  scan.for_each_match([&](int, int) { ++count; });
  return count;
}

enum class Aggregate { kSum, kAverage, kMin, kMax };

Value aggregate_numbers(const Numbers& n, Aggregate kind) {
  if (n.error) return *n.error;
  switch (kind) {
    case Aggregate::kSum: return n.sum;
    case Aggregate::kAverage: return n.count ? Value(n.sum / n.count) : Value(Error::kDiv0);
    case Aggregate::kMin: return n.count ? n.min : 0.0;
    case Aggregate::kMax: return n.count ? n.max : 0.0;
  }
  return Error::kValue;
}

// SUMIF and AVERAGEIF: range, criteria, [values].
Value single_criterion(Args args, const CallContext& context, Aggregate kind) {
  CriteriaScan scan;
  if (auto error = add_pairs(scan, args.first(2), 0, context)) return *error;
  if (given(args, 2)) {
    scan.values = resized_values(args[2], scan.rows, scan.cols, context);
    if (!scan.values) return Error::kValue;
  } else {
    scan.values = scan.criteria_blocks[0];
  }
  return aggregate_numbers(matching_numbers(scan), kind);
}

// SUMIFS, AVERAGEIFS, MINIFS, MAXIFS: values, then range/criteria pairs.
Value several_criteria(Args args, const CallContext& context, Aggregate kind) {
  if (args.size() % 2 != 1) return Error::kValue;
  CriteriaScan scan;
  scan.values = block_of(args[0]);
  if (!scan.values) return Error::kValue;
  scan.rows = scan.values->rows();
  scan.cols = scan.values->cols();
  if (auto error = add_pairs(scan, args, 1, context)) return *error;
  return aggregate_numbers(matching_numbers(scan), kind);
}

Value countif(Args args, const CallContext& context) { return countifs(args, context); }
Value sumif(Args args, const CallContext& context) { return single_criterion(args, context, Aggregate::kSum); }
Value averageif(Args args, const CallContext& context) { return single_criterion(args, context, Aggregate::kAverage); }
Value sumifs(Args args, const CallContext& context) { return several_criteria(args, context, Aggregate::kSum); }
Value averageifs(Args args, const CallContext& context) {
  return several_criteria(args, context, Aggregate::kAverage);
}
Value minifs(Args args, const CallContext& context) { return several_criteria(args, context, Aggregate::kMin); }
Value maxifs(Args args, const CallContext& context) { return several_criteria(args, context, Aggregate::kMax); }

}  // namespace

void register_criteria_functions(FunctionRegistry& registry) {
  // Ranges are read as blocks; criteria as values, so that an array of
  // criteria gives an array of results. Errors in the cells only count where
  // they are aggregated, so they are not the result by themselves.
  const std::vector<Param> range_criteria = {Param::kReference, Param::kScalar};
  const std::vector<Param> range_criteria_values = {Param::kReference, Param::kScalar, Param::kReference};
  // Up to 127 range/criteria pairs, as Excel takes.
  std::vector<Param> pairs;
  for (int i = 0; i < 127; ++i) {
    pairs.push_back(Param::kReference);
    pairs.push_back(Param::kScalar);
  }
  std::vector<Param> values_then_pairs = {Param::kReference};
  values_then_pairs.insert(values_then_pairs.end(), pairs.begin(), pairs.end());
  // An error as criterion counts the cells holding that error: it is not
  // the result (COUNTIF(A1:A9, 1/0) counts the #DIV/0! cells).
  const bool errors_are_criteria = false;
  const int most_pairs = static_cast<int>(pairs.size());
  const int most = static_cast<int>(values_then_pairs.size());
  registry.add({"COUNTIF", 2, 2, range_criteria, countif, errors_are_criteria});
  registry.add({"COUNTIFS", 2, most_pairs, pairs, countifs, errors_are_criteria});
  registry.add({"SUMIF", 2, 3, range_criteria_values, sumif, errors_are_criteria});
  registry.add({"AVERAGEIF", 2, 3, range_criteria_values, averageif, errors_are_criteria});
  registry.add({"SUMIFS", 3, most, values_then_pairs, sumifs, errors_are_criteria});
  registry.add({"AVERAGEIFS", 3, most, values_then_pairs, averageifs, errors_are_criteria});
  registry.add({"MINIFS", 3, most, values_then_pairs, minifs, errors_are_criteria});
  registry.add({"MAXIFS", 3, most, values_then_pairs, maxifs, errors_are_criteria});
}

}  // namespace ov::formula
