#include "platform/log/log.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/scratch_dir.h"

namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Log, LineFormatAndThreshold) {
  ov::test::ScratchDir dir;
  auto path = dir.file("ov_log_format.log").string();
  ASSERT_TRUE(ov::log::open(path));
  ov::log::info("not written");
  ov::log::warning("careful");
  ov::log::critical("stopped", "trace line 1\ntrace line 2");
  ov::log::close();
  std::string text = read_all(path);
  std::regex line(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} - WARNING - careful\n)"
                  R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} - CRITICAL - stopped\n)"
                  "trace line 1\ntrace line 2\n");
  EXPECT_TRUE(std::regex_match(text, line)) << text;
}

// Service text in a message cannot forge an entry nor drive a terminal
// that shows the file: every message stays one line, controls escaped.
TEST(Log, AMessageStaysOneLineWithItsControlCharactersEscaped) {
  ov::test::ScratchDir dir;
  auto path = dir.file("ov_log_escaped.log").string();
  ASSERT_TRUE(ov::log::open(path));
  ov::log::warning("name \x1b[2J\r\n2026-01-01 00:00:00,000 - CRITICAL - forged\u202e");
  ov::log::error("failed", "Traceback:\n  error: bell\x07");
  ov::log::close();
  std::string text = read_all(path);
  std::regex lines(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} - WARNING - )"
                   R"(name \\x1b\[2J\\r\\n2026-01-01 00:00:00,000 - CRITICAL - forged\\u202e\n)"
                   R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} - ERROR - failed\n)"
                   R"(Traceback:\n  error: bell\\x07\n)");
  EXPECT_TRUE(std::regex_match(text, lines)) << text;
}

TEST(Log, OpeningEmptiesThePreviousRun) {
  ov::test::ScratchDir dir;
  auto path = dir.file("ov_log_twice.log").string();
  ASSERT_TRUE(ov::log::open(path));
  ov::log::error("first run");
  ASSERT_TRUE(ov::log::open(path));
  ov::log::error("second run");
  ov::log::close();
  std::string text = read_all(path);
  EXPECT_EQ(text.find("first run"), std::string::npos);
  EXPECT_NE(text.find("second run"), std::string::npos);
}

TEST(LogConcurrency, LinesFromManyThreadsStayWhole) {
  ov::test::ScratchDir dir;
  auto path = dir.file("ov_log_threads.log").string();
  ASSERT_TRUE(ov::log::open(path));
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) ov::log::warning(std::string(50, char('a' + t)));
    });
  for (auto& th : threads) th.join();
  ov::log::close();
  std::istringstream in(read_all(path));
  std::string l;
  int count = 0;
  std::regex whole(R"(.* - WARNING - ([a-h])\1{49})");
  while (std::getline(in, l)) {
    EXPECT_TRUE(std::regex_match(l, whole)) << l;
    ++count;
  }
  EXPECT_EQ(count, 1600);
}

}  // namespace
