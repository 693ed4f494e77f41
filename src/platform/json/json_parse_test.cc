#include "platform/json/json_parse.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/json/compact_json_list.h"
#include "platform/json/json_file.h"
#include "platform/testing/scratch_dir.h"

namespace ov {
namespace {

std::string nested(std::size_t levels, const std::string& inside = "null") {
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += i % 2 ? "{\"k\": " : "[";
  text += inside;
  for (std::size_t i = levels; i-- > 0;) text += i % 2 ? "}" : "]";
  return text;
}

// The bound holds for every kind of container, at the top and inside
// members, and the error says where it stopped.
TEST(JsonDepth, TextsNestedBeyondTheBoundAreParseErrors) {
  struct Case { std::string text; bool accepted; };
  const Case cases[] = {
      {nested(kMaxJsonDepth, "\"x\""), true},
      {nested(kMaxJsonDepth), true},
      {nested(kMaxJsonDepth + 1), false},
      {nested(100000), false},
      {R"({"a": )" + nested(kMaxJsonDepth - 1) + "}", true},
      {R"({"a": )" + nested(kMaxJsonDepth) + "}", false},
      {"[1, 2, " + std::string(kMaxJsonDepth, '[') + "]", false},  // refused before the syntax error
  };
  for (const auto& c : cases) {
    const auto label = c.text.substr(0, 40) + "... (" + std::to_string(c.text.size()) + " bytes)";
    if (c.accepted) {
      EXPECT_EQ(parse_json(c.text), Json::parse(c.text)) << label;
      EXPECT_FALSE(parse_json_or_discarded(c.text).is_discarded()) << label;
      continue;
    }
    try {
      parse_json(c.text);
      ADD_FAILURE() << "accepted: " << label;
    } catch (const Json::parse_error& e) {
      EXPECT_NE(std::string(e.what()).find("nesting deeper than 512 levels"), std::string::npos) << e.what();
      EXPECT_GT(e.byte, kMaxJsonDepth) << label;
      EXPECT_LT(e.byte, c.text.size()) << label;
    }
    EXPECT_TRUE(parse_json_or_discarded(c.text).is_discarded()) << label;
  }
}

// Within the bound the parse gives exactly what Json::parse gives,
// including a repeated name (first place, last value) and syntax errors. (A
// byte-order mark is skipped here as the library does; only the data files
// refuse it.)
TEST(JsonDepth, ParsesLikeTheLibraryWithinTheBound) {
  for (const char* text : {R"({"b": 1, "a": [1.5, -2, 18446744073709551615, "é\n"], "b": {"x": null}})", "  true ",
                           "\"text\"", "[]", "{}"}) {
    EXPECT_EQ(parse_json(text).dump(), Json::parse(text).dump()) << text;
  }
  for (const char* text : {"[1,", "", "{\"a\" 1}", "[1] 2"}) {
    EXPECT_THROW(parse_json(text), Json::parse_error) << text;
    EXPECT_TRUE(parse_json_or_discarded(text).is_discarded()) << text;
  }
}

class DataFileReading : public ::testing::Test {
 protected:
  std::filesystem::path write(const std::string& name, const std::string& text) { return scratch.write(name, text); }
  test::ScratchDir scratch;
};

// Both readers of a data file follow the same rules: a byte-order mark, a
// too deep nesting (in a record or at the top) and bad JSON are refused.
TEST_F(DataFileReading, BothReadersRefuseTheSameFiles) {
  struct Case { const char* label; std::string text; const char* message; };
  const Case cases[] = {
      {"mark before a list", "\xEF\xBB\xBF[{\"a\": 1}]", "Unexpected UTF-8 BOM (decode using utf-8-sig): line 1 column 1 (char 0)"},
      {"mark alone", "\xEF\xBB\xBF", "Unexpected UTF-8 BOM"},
      {"deep record", "[{\"a\": 1}, " + nested(100000) + "]", "nesting deeper than 512 levels"},
      {"deep map", "{\"a\": " + nested(100000) + "}", "nesting deeper than 512 levels"},
      {"broken", "[{\"a\": 1},", "syntax error"},
      {"empty", "", "syntax error"},
  };
  for (const auto& c : cases) {
    const auto path = write("data.json", c.text);
    for (int reader = 0; reader < 2; ++reader) {
      try {
        if (reader == 0) read_json_list_file(path);
        else read_json_file(path);
        ADD_FAILURE() << c.label << ": accepted by reader " << reader;
      } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.label << ": " << e.what();
      }
    }
  }
  // A mark anywhere but at the start is a syntax error like any stray byte;
  // a mark-like start that is not one is just bad JSON.
  EXPECT_THROW(read_json_list_file(write("late.json", "[1]\xEF\xBB\xBF")), Json::parse_error);
  EXPECT_THROW(read_json_list_file(write("half.json", "\xEF\xBB[]")), Json::parse_error);
}

// A file larger than a read block, with texts and numbers across the
// blocks' edges, reads as a whole parse of its text.
TEST_F(DataFileReading, FilesLargerThanABlockReadWhole) {
  Json list = Json::array();
  for (int i = 0; i < 30000; ++i) list.push_back({{"Group", {{"Id", i}, {"Name", "Patient é " + std::to_string(i)}, {"x", i / 3.0}}}});
  const auto path = write("big.json", dump_json_text(list));
  ASSERT_GT(std::filesystem::file_size(path), 2u << 20);
  EXPECT_EQ(read_json_file(path), list);
  JsonInput input(path);
  EXPECT_EQ(parse_json(input), list);
}

}  // namespace
}  // namespace ov

namespace ov {
namespace {

// The data-file reader takes a quick path for plain JSON and leaves the rest
// to the library's parser: either way the value, or the error message, is
// the one Json::parse gives.
TEST_F(DataFileReading, ReadsEveryFormAsTheLibraryDoes) {
  const char* texts[] = {
      R"([" \"\\\/\b\f\n\r\t", "\u00e9\u20AC\uD83D\uDE00", "é€😀", "\u0000"])",
      R"([-0, 0, 1, -1, 18446744073709551615, 18446744073709551616, -9223372036854775808, -9223372036854775809])",
      R"([1.0, 1E5, 1e+5, 0.1e-2, -2.5E-3, 1e400, 1e-400, 123456789012345678901234567890])",
      "[\n\t{ \"a\" :\r\n1 } , [ ] , { } ]  \n",
      R"([true, false, null])",
      R"([{"a": {"b": {"c": [1, [2, [3]]]}}}])",
      "[01]", "[1.]", "[.5]", "[-]", "[1e]", "[+1]", "[1 2]", "[1,]", "[,1]", "{\"a\":1,}", "[\"a\":1]",
      "[tru]", "[nul]", "[True]", "[\"\\x\"]", "[\"\\u12\"]", "[\"\\uDC00\"]", "[\"\\uD800\"]", "[\"\\uD800\\u0041\"]",
      "[\"tab\there\"]", "[\"\xC3\"]", "[\"\xC0\xAF\"]", "[\"\xED\xA0\x80\"]", "[\"\xF4\x90\x80\x80\"]", "[\"\xFF\"]",
      "[\"open", "[1", "{\"a\"", "{\"a\":", "[] []", "[]x", "  ", "{\"a\" 1}", "[}", "{]",
      R"({"top": "map", "n": 1})", "7", "\"lone\"", "null",
  };
  for (const char* text : texts) {
    const auto path = write("form.json", text);
    std::string expected, got;
    try {
      expected = Json::parse(text).dump();
    } catch (const Json::exception& e) {
      expected = e.what();
    }
    try {
      got = read_json_file(path).dump();
    } catch (const Json::exception& e) {
      got = e.what();
    }
    EXPECT_EQ(got, expected) << text;
  }
}

}  // namespace
}  // namespace ov
