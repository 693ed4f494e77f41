#include "platform/json/compact_json_list.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/json/json_file.h"

namespace ov {
namespace {

class CompactJsonListFile : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(dir); }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path write(const std::string& name, const std::string& text) {
    auto path = dir / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("ov_compact_" + std::to_string(::getpid()));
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
