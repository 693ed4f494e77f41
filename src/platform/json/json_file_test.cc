#include "platform/json/json_file.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/testing/scratch_dir.h"

namespace {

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
  ov::testing::ScratchDir dir;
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
  ov::testing::ScratchDir dir;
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

TEST(JsonFile, ReadingMissingOrMalformedFilesFails) {
  ov::testing::ScratchDir dir;
  EXPECT_THROW(ov::read_json_file(dir.file("missing.json")), ov::IoError);
  std::ofstream(dir.file("broken.json")) << "[{\"a\": 1},";
  EXPECT_THROW(ov::read_json_file(dir.file("broken.json")), Json::parse_error);
}

TEST(JsonFile, UnwritableFolderIsAnIoErrorAndKeepsNothingHalfWritten) {
  ov::testing::ScratchDir dir;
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
