#include "answer_damage.h"

#include <gtest/gtest.h>

#include "platform/json/value.h"

namespace ov::study {
namespace {

const std::string ANSWER =
    R"({"data": [{"id": "p1", "pseudo": "ORV-1", "age": 61, "patient": {"name": "Mézières"}}], "total": 1})";

TEST(AnswerDamage, SameSeedSameDamageKeptMembersIntactAndEveryAnswerStillJson) {
  int changed = 0, deep = 0;
  for (std::uint64_t seed = 1; seed <= 200; ++seed) {
    DamageOptions options{seed, {"id"}, 2000, 1.0};
    std::string damaged = damaged_answer(ANSWER, options);
    EXPECT_EQ(damaged, damaged_answer(ANSWER, options));
    changed += damaged != Json::parse(ANSWER).dump();
    if (damaged.find(std::string(2000, '[')) != std::string::npos) {
      ++deep;
      continue;  // too deep for the library's own reader
    }
    Json document = Json::parse(damaged, nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << damaged;
    // A kept member is never changed, only ever taken away with what holds it.
    if (document.is_object() && document.contains("data") && document["data"].is_array() &&
        !document["data"].empty() && document["data"][0].is_object() && document["data"][0].contains("id")) {
      EXPECT_EQ(document["data"][0]["id"], "p1") << damaged;
    }
  }
  EXPECT_GT(changed, 150);
  EXPECT_GT(deep, 0);
  EXPECT_EQ(damaged_answer("<html>", {}), "<html>");
}

TEST(AnswerDamage, ShareLeavesTheOtherAnswersAsTheyAre) {
  int untouched = 0;
  for (std::uint64_t seed = 1; seed <= 200; ++seed)
    untouched += damaged_answer(ANSWER, DamageOptions{seed, {}, 0, 0.25}) == ANSWER;
  EXPECT_GT(untouched, 120);
  EXPECT_LT(untouched, 180);
}

}  // namespace
}  // namespace ov::study
