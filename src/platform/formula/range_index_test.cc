#include "platform/formula/range_index.h"

#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "platform/formula/criteria.h"

namespace ov::formula {
namespace {

Scalar text_scalar(const char* s) { return std::string(s); }

// A block of every kind of value, numbers that compare equal to 15 digits
// (0.1 + 0.2 and 0.3) among them, and blank cells past its used part.
class RangeIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const Scalar& cell : cells_) index_.add(cell);
    index_.finish();
  }
  // What matches() says cell by cell, the unused blanks included.
  double scanned(const Criterion& criterion) const {
    double count = criterion.matches_blank() ? kUnusedBlanks : 0;
    for (const Scalar& cell : cells_) count += criterion.matches(cell) ? 1 : 0;
    return count;
  }

  static constexpr double kUnusedBlanks = 7;
  const std::vector<Scalar> cells_ = {
      Blank{},   text_scalar(""),  0.0,        1.0,        5.0,         5.0,        text_scalar("5"),  0.1 + 0.2, 0.3,
      -2.5,      45366.0,   text_scalar("abc"), text_scalar("ABC"), text_scalar("x*y"), true,       false,      true,
      Error::kNA, Error::kDiv0, text_scalar("2024-03-15"), 1e300,       -1e-300,    Blank{},
  };
  RangeIndex index_{static_cast<double>(cells_.size()) + kUnusedBlanks, DateSystem::k1900};
};

TEST_F(RangeIndexTest, CountsWhatEachCriterionMatchesCellByCell) {
  const Scalar criteria[] = {
      5.0,          text_scalar("5"),     text_scalar("=5"),     text_scalar("<>5"),   text_scalar(">1"),       text_scalar(">=1"),    text_scalar("<1"),
      text_scalar("<=0"),  text_scalar("<0.3"),  text_scalar("<=0.3"),  text_scalar("=0.3"),  text_scalar(">0.3"),     text_scalar(">=0.3"),  text_scalar("<>0.3"),
      text_scalar(">-1e-300"), text_scalar("<1e300"), 0.0,        Blank{},       text_scalar(""),         text_scalar("="),      text_scalar("<>"),
      text_scalar("abc"),  text_scalar("<>abc"), true,          text_scalar("TRUE"),     text_scalar("<>TRUE"), text_scalar(">FALSE"),
      text_scalar("<TRUE"), Scalar(Error::kNA), text_scalar("#DIV/0!"), text_scalar("<>#N/A"), text_scalar("<#N/A"),
      text_scalar("=45366"), text_scalar("2024-03-15"), text_scalar(">=2024-03-15"),
  };
  for (std::size_t i = 0; i < std::size(criteria); ++i) {
    const Criterion criterion(criteria[i]);
    const auto counted = criterion.count_in(index_);
    ASSERT_TRUE(counted) << "criterion " << i;
    EXPECT_EQ(*counted, scanned(criterion)) << "criterion " << i;
  }
}

// Where the answer needs each text (a wildcard, an order among texts),
// the index gives none and the criterion scans.
TEST_F(RangeIndexTest, LeavesToTheScanWhatNeedsEachText) {
  for (const char* c : {"a*", "<>?bc", "x~*y", "<abc", ">=x", "<", ">="}) {
    EXPECT_FALSE(Criterion(text_scalar(c)).count_in(index_)) << c;
  }
}

// A text whose number depends on Excel's language ("1,5") leaves an
// equality with a number to the scan, which gives no result for it; an
// order never reads texts as numbers and is still counted.
TEST(RangeIndex, ATextOfUnknownNumberOnlyStopsNumberEqualities) {
  RangeIndex index(3, DateSystem::k1900);
  for (const Scalar& cell : {Scalar(1.0), Scalar(std::string("1,5")), Scalar(2.0)}) index.add(cell);
  index.finish();
  EXPECT_FALSE(Criterion(text_scalar("=1")).count_in(index));
  EXPECT_FALSE(Criterion(text_scalar("<>1")).count_in(index));
  EXPECT_EQ(Criterion(text_scalar("<=1")).count_in(index), 1.0);
}

}  // namespace
}  // namespace ov::formula
