#include "platform/json/value_order.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace ov {
namespace {

// Both orders read numbers the same way: whole numbers exactly at any
// size, booleans as 0 and 1, fractions by value.
TEST(ValueOrder, NumbersByValueInBothOrders) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  const Case cases[] = {
      {"1", "2", -1},
      {"2", "2.0", 0},
      {"true", "1", 0},
      {"false", "0.5", -1},
      {"-1", "18446744073709551615", -1},
      {"18446744073709551615", "18446744073709551614", 1},
      {"9007199254740993", "9007199254740992.0", 1},  // 2^53 + 1 above the double 2^53
      {"-9223372036854775808", "-9223372036854775807", -1},
      {"1e308", "18446744073709551615", 1},
  };
  for (const Case& c : cases) {
    const Json a = Json::parse(c.a), b = Json::parse(c.b);
    EXPECT_EQ(compare_ordered(a, b), c.order) << c.a << " vs " << c.b;
    EXPECT_EQ(compare_ordered(b, a), -c.order) << c.b << " vs " << c.a;
    EXPECT_EQ(key_less(a, b), c.order < 0) << c.a << " vs " << c.b;
    EXPECT_EQ(key_less(b, a), c.order > 0) << c.b << " vs " << c.a;
  }
}

TEST(ValueOrder, NaNIsNeitherBelowNorAboveAndEqualsNothing) {
  const Json nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(compare_ordered(nan, Json(1)), 0);
  EXPECT_FALSE(key_less(nan, Json(1)));
  EXPECT_FALSE(key_less(Json(1), nan));
  EXPECT_FALSE(values_equal(nan, nan));
  EXPECT_EQ(compare_ordered(Json(INFINITY), Json(INFINITY)), 0);
}

TEST(ValueOrder, PartialOrderOfTextsAndListsRefusesOtherPairs) {
  EXPECT_EQ(compare_ordered(Json("B"), Json("a")), -1);  // by character code
  EXPECT_EQ(compare_ordered(Json("é"), Json("z")), 1);
  EXPECT_EQ(compare_ordered(Json("ab"), Json("abc")), -1);
  EXPECT_EQ(compare_ordered(Json::parse("[1, 2.0]"), Json::parse("[1.0, 3]")), -1);
  EXPECT_EQ(compare_ordered(Json::parse("[1, 2]"), Json::parse("[1.0, 2.0]")), 0);
  EXPECT_EQ(compare_ordered(Json::parse("[1]"), Json::parse("[1, 0]")), -1);

  struct Refused {
    Json a, b;
    const char* message;
  };
  const Refused refused[] = {
      {"x", 1, "Cannot order 'x' (text) against 1 (number)"},
      {true, "1", "Cannot order True (boolean) against '1' (text)"},
      {nullptr, 0, "Cannot order None (null) against 0 (number)"},
      {Json::object(), Json::object(), "Cannot order {} (map) against {} (map)"},
      {Json::parse("[1, \"a\"]"), Json::parse("[1, 2]"), "Cannot order 'a' (text) against 2 (number)"},
  };
  for (const Refused& r : refused) {
    try {
      compare_ordered(r.a, r.b);
      ADD_FAILURE() << "no error for " << r.message;
    } catch (const UnorderedComparisonError& e) {
      EXPECT_STREQ(e.what(), r.message);
      EXPECT_EQ(e.kind(), ErrorKind::UnorderedComparison);
    }
  }
}

TEST(ValueOrder, TotalOrderPutsNumbersThenTextsThenTheRest) {
  std::vector<Json> values = {Json::parse("{\"a\": 1}"), Json("b"), nullptr, Json(2.5), Json::parse("[1]"),
                              Json("A"), Json(true), Json(-3)};
  std::sort(values.begin(), values.end(), key_less);
  std::vector<std::string> keys;
  for (const Json& v : values) keys.push_back(equality_key(v));
  EXPECT_EQ(keys, (std::vector<std::string>{"n-3", "n1", "n2.5", "sA", "sb", "[2:n1]", "z", "{1:a2:n1}"}));
}

TEST(ValueOrder, EqualityKeysAreEqualExactlyForEqualValues) {
  struct Case {
    const char* a;
    const char* b;
  };
  const Case cases[] = {
      {"2", "2.0"}, {"true", "1"}, {"[1, \"a\"]", "[1.0, \"a\"]"}, {"{\"a\": 1, \"b\": [2]}", "{\"b\": [2.0], \"a\": 1}"},
      {"1e300", "1e300"}, {"null", "null"},
  };
  for (const Case& c : cases) {
    const Json a = Json::parse(c.a), b = Json::parse(c.b);
    EXPECT_EQ(equality_key(a), equality_key(b)) << c.a << " vs " << c.b;
    EXPECT_TRUE(values_equal(a, b)) << c.a << " vs " << c.b;
  }
  const Case different[] = {
      {"1", "\"1\""}, {"null", "\"z\""}, {"[\"1:a\"]", "[\"1\", \"a\"]"}, {"{\"a\": \"1b\"}", "{\"a1\": \"b\"}"},
      {"0.1", "0.10000000000000002"},
  };
  for (const Case& c : different) {
    const Json a = Json::parse(c.a), b = Json::parse(c.b);
    EXPECT_NE(equality_key(a), equality_key(b)) << c.a << " vs " << c.b;
    EXPECT_FALSE(values_equal(a, b)) << c.a << " vs " << c.b;
  }
}

}  // namespace
}  // namespace ov
