#include "platform/json/record_list.h"

#include <fstream>

#include <gtest/gtest.h>

#include "platform/testing/scratch_dir.h"

namespace ov {
namespace {

TEST(RecordList, OnlyObjectsMakeAListOfRecords) {
  struct Case { const char* list; std::optional<std::string> problem; };
  const Case cases[] = {
      {"[]", std::nullopt},
      {R"([{"a": 1}, {}])", std::nullopt},
      {R"([1, "a", null, []])", "item 1 of the list is a number, not a record"},
      {R"([{"a": 1}, "a"])", "item 2 of the list is a text, not a record"},
      {R"([{}, {}, null])", "item 3 of the list is null, not a record"},
      {R"([{}, [{}]])", "item 2 of the list is a list, not a record"},
      {R"([true])", "item 1 of the list is a boolean, not a record"},
      {R"([12345678901234])", "item 1 of the list is a number, not a record"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(records_problem(CompactJsonList::from_array(Json::parse(c.list))), c.problem) << c.list;
  EXPECT_EQ(empty_list_warning("orvanel_inclusions.json"), "⚠ orvanel_inclusions.json holds an empty list: no records");
}

TEST(RecordList, ReadingADataFileTellsWhatItHolds) {
  using Content = RecordFile::Content;
  struct Case {
    const char* name;
    std::optional<std::string> text;  // nothing: no file
    Content content;
    std::string problem;
    std::size_t records = 0;
  };
  const Case cases[] = {
      {"records", R"([{"a": 1}, {"b": [2]}])", Content::Records, "", 2},
      {"an empty list", "[]", Content::Records, ""},
      {"no file", std::nullopt, Content::Missing, ""},
      {"no JSON", R"([{"a": )", Content::Unreadable,
       "[json.exception.parse_error.101] parse error at line 1, column 8: syntax error while parsing value - "
       "unexpected end of input; expected '[', '{', or a literal"},
      {"a map", R"({"a": 1})", Content::NoList, ""},
      {"a list of numbers", "[{}, 3]", Content::NotRecords, "item 2 of the list is a number, not a record"},
  };
  test::ScratchDir dir;
  for (const Case& c : cases) {
    const auto path = dir.file(std::string(c.name) + ".json");
    if (c.text) std::ofstream(path, std::ios::binary) << *c.text;
    RecordFile file = read_record_file(path);
    EXPECT_EQ(file.content, c.content) << c.name;
    EXPECT_EQ(file.problem, c.problem) << c.name;
    EXPECT_EQ(file.records.size(), c.records) << c.name;
  }
  std::ofstream(dir.file("map.json")) << R"({"a": 1})";
  EXPECT_EQ(read_record_file(dir.file("map.json")).other, Json::parse(R"({"a": 1})"));
}

}  // namespace
}  // namespace ov
