#include "platform/log/log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

#include <fmt/format.h>

#include "platform/text/visible_text.h"

namespace ov::log {
namespace {

std::mutex g_lock;
std::FILE* g_file = nullptr;

const char* level_name(Level level) {
  switch (level) {
    case Level::Info: return "INFO";
    case Level::Warning: return "WARNING";
    case Level::Error: return "ERROR";
    case Level::Critical: return "CRITICAL";
  }
  return "INFO";
}

std::string timestamp() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t secs = system_clock::to_time_t(now);
  auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&secs, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
  return fmt::format("{},{:03d}", buf, static_cast<int>(ms));
}

}  // namespace

bool open(const std::string& path) {
  std::lock_guard lock(g_lock);
  if (g_file) std::fclose(g_file);
  g_file = std::fopen(path.c_str(), "w");
  return g_file != nullptr;
}

void close() {
  std::lock_guard lock(g_lock);
  if (g_file) std::fclose(g_file);
  g_file = nullptr;
}

std::string format_line(Level level, std::string_view message) {
  // Messages carry text from services and files: a line break in it must
  // not start a line that reads as another entry, nor a control sequence
  // act on the terminal of whoever reads the file.
  return fmt::format("{} - {} - {}", timestamp(), level_name(level), visible_line(message));
}

void write(Level level, std::string_view message, std::string_view trace) {
  if (level == Level::Info) return;  // below the file's threshold
  std::string line = format_line(level, message);
  line += '\n';
  if (!trace.empty()) {
    // A trace spans lines of its own; the messages in it come escaped
    // from whoever built it.
    line += visible_text(trace);
    if (line.back() != '\n') line += '\n';
  }
  std::lock_guard lock(g_lock);
  if (!g_file) return;
  std::fwrite(line.data(), 1, line.size(), g_file);
  std::fflush(g_file);
}

}  // namespace ov::log
