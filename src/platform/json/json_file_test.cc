#include "platform/json/json_file.h"

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <gtest/gtest.h>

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
  auto dir = std::filesystem::temp_directory_path() / "ov_json_file_test";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  auto file = dir / "out.json";
  ov::write_json_file(file, Json::parse(R"([{"a": 1}])"));
  ov::write_json_file(file, Json::parse(R"([])"));
  EXPECT_EQ(ov::read_text_file(file), "[]");
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir)) (void)e, ++entries;
  EXPECT_EQ(entries, 1);
  std::filesystem::remove_all(dir);
}

// A list larger than the writer's buffer goes to the file in several pieces;
// the file must still be exactly the text form, and read back whole.
TEST(JsonFile, LargeListWrittenInPiecesEqualsItsTextAndReadsBack) {
  auto dir = std::filesystem::temp_directory_path() / ("ov_json_large_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto file = dir / "big.json";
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
  std::filesystem::remove_all(dir);
}

TEST(JsonFile, ReadingMissingOrMalformedFilesFails) {
  auto dir = std::filesystem::temp_directory_path() / ("ov_json_read_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  EXPECT_THROW(ov::read_json_file(dir / "missing.json"), ov::IoError);
  std::ofstream(dir / "broken.json") << "[{\"a\": 1},";
  EXPECT_THROW(ov::read_json_file(dir / "broken.json"), Json::parse_error);
  std::filesystem::remove_all(dir);
}

TEST(JsonFile, UnwritableFolderIsAnIoErrorAndKeepsNothingHalfWritten) {
  auto missing = std::filesystem::temp_directory_path() / "ov_no_such_folder" / "out.json";
  try {
    ov::write_json_file(missing, Json::array());
    FAIL() << "expected an IoError";
  } catch (const ov::IoError& e) {
    EXPECT_NE(std::string(e.what()).find("[Errno 2]"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("out.json"), std::string::npos) << e.what();
  }
}

}  // namespace
