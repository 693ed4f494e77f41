#include "platform/json/compact_json_list.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/json/json_file.h"
#include "platform/testing/scratch_dir.h"

namespace ov {
namespace {

class CompactJsonListFile : public ::testing::Test {
 protected:
  std::filesystem::path write(const std::string& name, const std::string& text) { return scratch.write(name, text); }
  test::ScratchDir scratch;
  const std::filesystem::path& dir = scratch.path();
};

// Elements come back exactly as a whole parse gives them: member order,
// numbers of every kind, texts with accents and escapes, nested lists.
TEST_F(CompactJsonListFile, ElementsComeBackAsAWholeParseGivesThem) {
  const std::string text = R"([
    {"z": {"b": 1, "a": -2.5e-7}, "é": "Ünïcode \"q\"\n", "n": null, "t": true},
    [1, 18446744073709551615, -9223372036854775808, 0.1],
    "plain",
    {}
  ])";
  const Json whole = Json::parse(text);
  JsonListFile file = read_json_list_file(write("list.json", text));
  ASSERT_TRUE(file.is_list);
  ASSERT_EQ(file.list.size(), whole.size());
  for (std::size_t i = 0; i < whole.size(); ++i) {
    EXPECT_EQ(file.list.at(i), whole[i]) << i;
    EXPECT_EQ(file.list.at(i).dump(), whole[i].dump()) << i;  // member order too
  }
  EXPECT_THROW(file.list.at(4), std::out_of_range);
  EXPECT_EQ(CompactJsonList::from_array(whole).at(0), whole[0]);
}

// Whole numbers on either side of the width kept inside a node, and texts
// whose length takes one, two or three bytes to write, come back with their
// kind and bytes.
TEST_F(CompactJsonListFile, NumbersAndTextsAtTheEdgesOfTheirWidths) {
  const Json whole = Json::parse(R"([0, 2147483647, 2147483648, 4294967295, 4294967296, -1, -2147483648, -2147483649,
                                     -9223372036854775808, 18446744073709551615, 1.5, -0.0])");
  Json texts = Json::array({"", std::string(127, 'a'), std::string(128, 'b'), std::string(16384, 'c')});
  for (const Json& list : {whole, texts}) {
    JsonListFile file = read_json_list_file(write("edges.json", list.dump()));
    ASSERT_EQ(file.list.size(), list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(file.list.at(i).dump(), list[i].dump()) << i;
      EXPECT_EQ(file.list.at(i).type(), list[i].type()) << list[i].dump();
    }
  }
  // Values built in memory keep a signed kind for positive numbers too.
  const CompactJsonList built(std::vector<Json>{Json(std::int64_t{5}), Json(std::int64_t{5000000000})});
  EXPECT_EQ(built.at(0).type(), Json::value_t::number_integer);
  EXPECT_EQ(built.at(1).type(), Json::value_t::number_integer);
}

TEST_F(CompactJsonListFile, OtherTopLevelValuesAreKeptWholeAndFailuresThrow) {
  JsonListFile object = read_json_list_file(write("object.json", R"({"a": [1, {"b": 2}]})"));
  EXPECT_FALSE(object.is_list);
  EXPECT_EQ(object.other, Json::parse(R"({"a": [1, {"b": 2}]})"));
  EXPECT_TRUE(read_json_list_file(write("empty.json", "[]")).list.empty());
  EXPECT_THROW(read_json_list_file(write("broken.json", R"([{"a": 1}, {"b": )")), Json::parse_error);
  EXPECT_THROW(read_json_list_file(dir / "missing.json"), IoError);
}

}  // namespace
}  // namespace ov

namespace ov {
namespace {

// Comparing in place gives what values_equal gives on the built copies, and
// the undefined-like test what is_undefined_like gives.
TEST(CompactValue, ComparesInPlaceAsValuesEqual) {
  const char* values[] = {"2", "2.0", "true", "1", "false", "0", "null", "\"\"", "\"undefined\"", "\"a\"", "\"A\"",
                          "[1, 2]", "[1.0, 2]", "[2, 1]", "[]", "{}", R"({"a": 1, "b": [2]})", R"({"b": [2.0], "a": true})",
                          R"({"a": 1})", "18446744073709551615", "-1", "-9223372036854775808", "1e300", "0.1"};
  std::vector<Json> parsed;
  for (const char* text : values) parsed.push_back(Json::parse(text));
  const CompactJsonList list(parsed);
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    const CompactValue value = list.view(i);
    EXPECT_EQ(value.to_json().dump(), parsed[i].dump());
    EXPECT_EQ(value.is_undefined_like(), is_undefined_like(parsed[i])) << values[i];
    for (std::size_t j = 0; j < parsed.size(); ++j)
      EXPECT_EQ(value.equals(parsed[j]), values_equal(parsed[i], parsed[j])) << values[i] << " vs " << values[j];
  }
}

TEST(CompactValue, MembersAreFoundAndWalkedInOrder) {
  const CompactJsonList list(std::vector<Json>{Json::parse(R"({"G": {"b": 1, "a": "x"}, "H": [1, {"c": null}], "E": {}})")});
  const CompactValue record = list.view(0);
  std::vector<std::string> names;
  for (auto it = record.begin(); it != record.end(); ++it) names.emplace_back(it.key());
  EXPECT_EQ(names, (std::vector<std::string>{"G", "H", "E"}));
  ASSERT_TRUE(record.find("G"));
  EXPECT_EQ(record.find("G")->find("a")->text(), "x");
  EXPECT_FALSE(record.find("G")->find("c"));  // a name known to the list, not to this map
  EXPECT_FALSE(record.find("nowhere"));
  EXPECT_FALSE(record.find("H")->find("c"));  // a list has no members
  EXPECT_EQ(record.find("H")->size(), 2u);
  EXPECT_EQ(record.find("E")->size(), 0u);
  EXPECT_EQ(record.find("E")->begin(), record.find("E")->end());
}

TEST(CompactJsonList, ReorderTakesAPermutationAndKeepsViews) {
  CompactJsonList list(std::vector<Json>{"a", Json::object({{"b", 1}}), 3});
  const CompactValue map = list.view(1);
  list.reorder({2, 0, 1});
  EXPECT_EQ(list.to_json(), Json::parse(R"([3, "a", {"b": 1}])"));
  EXPECT_EQ(map.find("b")->to_json(), 1);
  for (const std::vector<std::size_t>& wrong : {std::vector<std::size_t>{0, 1}, {0, 0, 1}})
    EXPECT_THROW(list.reorder(wrong), std::invalid_argument);
  EXPECT_THROW(list.reorder({0, 1, 3}), std::out_of_range);
  EXPECT_EQ(list.to_json(), Json::parse(R"([3, "a", {"b": 1}])"));  // a refused order changes nothing
}

// A name given twice keeps its first place and its last value, as a whole
// parse gives it, at any depth and in a top-level map.
TEST_F(CompactJsonListFile, RepeatedNamesAsAWholeParse) {
  const std::string text = R"([{"a": 1, "b": {"x": 1, "y": 2, "x": [3]}, "a": {"z": 0}, "c": 4}, "after"])";
  JsonListFile file = read_json_list_file(write("repeated.json", text));
  ASSERT_EQ(file.list.size(), 2u);
  EXPECT_EQ(file.list.at(0).dump(), Json::parse(text)[0].dump());
  EXPECT_EQ(file.list.at(1), "after");
  const std::string map_text = R"({"k": 1, "k": 2, "m": {"n": [1, 2]}})";
  EXPECT_EQ(read_json_list_file(write("map.json", map_text)).other.dump(), Json::parse(map_text).dump());
  for (const char* scalar : {"\"text\"", "12", "null", "true"})
    EXPECT_EQ(read_json_list_file(write("scalar.json", scalar)).other, Json::parse(scalar)) << scalar;
}

}  // namespace
}  // namespace ov
