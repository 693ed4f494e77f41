#include "platform/json/json_file.h"

#include <filesystem>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include "platform/json/compact_json_list.h"

#include "platform/testing/scratch_dir.h"

namespace {

using ov::CompactJsonList;
using ov::Json;

TEST(JsonText, ExactLayout) {
  Json doc = Json::array();
  Json rec = Json::object();
  rec["z"] = "Été";
  rec["a"] = Json::array();
  rec["m"] = Json::object();
  rec["f"] = 2.0;
  rec["e"] = 1e-05;
  rec["n"] = nullptr;
  rec["b"] = true;
  rec["q"] = "say \"hi\"\n\x01";
  rec["l"] = {1, "x"};
  doc.push_back(rec);
  const std::string expected =
      "[\n"
      "    {\n"
      "        \"z\": \"Été\",\n"
      "        \"a\": [],\n"
      "        \"m\": {},\n"
      "        \"f\": 2.0,\n"
      "        \"e\": 1e-05,\n"
      "        \"n\": null,\n"
      "        \"b\": true,\n"
      "        \"q\": \"say \\\"hi\\\"\\n\\u0001\",\n"
      "        \"l\": [\n"
      "            1,\n"
      "            \"x\"\n"
      "        ]\n"
      "    }\n"
      "]";
  EXPECT_EQ(ov::dump_json_text(doc), expected);
  EXPECT_EQ(ov::dump_json_text(Json::array()), "[]");
}

TEST(JsonFile, ReplacesAtomicallyAndLeavesNoTemporary) {
  ov::test::ScratchDir dir;
  auto file = dir.file("out.json");
  ov::write_json_file(file, Json::parse(R"([{"a": 1}])"));
  ov::write_json_file(file, Json::parse(R"([])"));
  EXPECT_EQ(ov::read_text_file(file), "[]");
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) (void)e, ++entries;
  EXPECT_EQ(entries, 1);
}

// A list larger than the writer's buffer goes to the file in several pieces;
// the file must still be exactly the text form, and read back whole.
TEST(JsonFile, LargeListWrittenInPiecesEqualsItsTextAndReadsBack) {
  ov::test::ScratchDir dir;
  auto file = dir.file("big.json");
  Json doc = Json::array();
  for (int i = 0; i < 20000; ++i) {
    Json rec = Json::object();
    rec["Group"] = {{"Id", i}, {"Name", "Patient é " + std::to_string(i)}, {"Score", i / 7.0}, {"Empty", nullptr}};
    doc.push_back(std::move(rec));
  }
  ov::write_json_file(file, doc);
  const std::string text = ov::read_text_file(file);
  EXPECT_GT(text.size(), 2u << 20);  // several flushes happened
  EXPECT_EQ(text, ov::dump_json_text(doc));
  EXPECT_EQ(ov::read_json_file(file), doc);
}

// Records kept compact are written byte for byte as their Json list: texts
// with accents, emoji, escapes and raw bytes, names that need escaping,
// whole numbers of every width and sign, fractional numbers at their edges
// (and not-numbers), null, nested and empty containers, elements that are
// not maps.
TEST(JsonFile, CompactListIsWrittenAsItsJsonList) {
  Json record = Json::object();
  record["Patient_Identification"] = {{"Pseudo", "Été 日本 😀"},
                                      {"Quoted", "say \"hi\" \\ \n\r\t\b\f \x01\x1f\x7f"},
                                      {"Raw", std::string("\xff\xfe")}};
  record["Numbers"] = Json::object();
  Json& numbers = record["Numbers"];
  numbers["min64"] = std::numeric_limits<std::int64_t>::min();
  numbers["max64"] = std::numeric_limits<std::int64_t>::max();
  numbers["maxu64"] = std::numeric_limits<std::uint64_t>::max();
  numbers["past32"] = std::int64_t{2147483648};
  numbers["below32"] = std::int64_t{-2147483649};
  numbers["small"] = -7;
  numbers["unsigned"] = std::uint64_t{42};
  numbers["two"] = 2.0;
  numbers["tenth"] = 0.1;
  numbers["tiny"] = 1e-05;
  numbers["large"] = 1e+16;
  numbers["negzero"] = -0.0;
  numbers["max"] = std::numeric_limits<double>::max();
  numbers["denormal"] = std::numeric_limits<double>::denorm_min();
  numbers["nan"] = std::numeric_limits<double>::quiet_NaN();
  numbers["inf"] = -std::numeric_limits<double>::infinity();
  record["Nested"] = {{"list", Json::array({1, Json::array(), Json::object(), Json::array({Json::object({{"k", nullptr}})})})},
                      {"empty map", Json::object()},
                      {"empty list", Json::array()},
                      {"", false},
                      {"name \"with\" \\ escapes é", true},
                      {"null", nullptr}};
  record["Empty_Group"] = Json::object();
  const Json records = Json::array({record, "a text element", 12, Json::array(), Json::object(), nullptr, record});

  const CompactJsonList compact = CompactJsonList::from_array(records);
  EXPECT_EQ(ov::dump_json_text(compact), ov::dump_json_text(records));
  EXPECT_EQ(ov::dump_json_text(CompactJsonList()), "[]");

  ov::test::ScratchDir dir;
  ov::write_json_file(dir.file("json.json"), records);
  ov::write_json_file(dir.file("compact.json"), compact);
  EXPECT_EQ(ov::read_text_file(dir.file("compact.json")), ov::read_text_file(dir.file("json.json")));
}

TEST(JsonFile, ReadingMissingOrMalformedFilesFails) {
  ov::test::ScratchDir dir;
  EXPECT_THROW(ov::read_json_file(dir.file("missing.json")), ov::IoError);
  std::ofstream(dir.file("broken.json")) << "[{\"a\": 1},";
  EXPECT_THROW(ov::read_json_file(dir.file("broken.json")), Json::parse_error);
}

TEST(JsonFile, UnwritableFolderIsAnIoErrorAndKeepsNothingHalfWritten) {
  ov::test::ScratchDir dir;
  auto missing = dir.file("no_such_folder") / "out.json";
  try {
    ov::write_json_file(missing, Json::array());
    FAIL() << "expected an IoError";
  } catch (const ov::IoError& e) {
    EXPECT_NE(std::string(e.what()).find("[Errno 2]"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("out.json"), std::string::npos) << e.what();
  }
}

}  // namespace
