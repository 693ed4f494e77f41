// The log file: one file, emptied when it is opened, lines at WARNING and
// above, each written whole under one lock so that lines from different
// threads never interleave.
//
// Line format: "2026-12-15 08:30:01,123 - WARNING - message", local time.
// A trace given with a line follows it on the next lines.
//
// Control characters are written as visible escapes (visible_text.h); the
// message's line breaks too, so that a message always stays one line. The
// trace keeps its line breaks: its builder escapes the messages it quotes.
//
// Never pass a password, a token or an Authorization header to these
// functions: the log is a plain file that operators share.
#pragma once

#include <string>
#include <string_view>

namespace ov::log {

enum class Level { Info, Warning, Error, Critical };

// Opens (and empties) the log file. Until it is called, lines are dropped.
// Returns false when the file cannot be opened.
bool open(const std::string& path);
void close();

void write(Level level, std::string_view message, std::string_view trace = {});

inline void info(std::string_view m) { write(Level::Info, m); }
inline void warning(std::string_view m) { write(Level::Warning, m); }
inline void error(std::string_view m, std::string_view trace = {}) { write(Level::Error, m, trace); }
inline void critical(std::string_view m, std::string_view trace = {}) { write(Level::Critical, m, trace); }

// The line as it is written to the file (without the final line break);
// exposed for tests.
std::string format_line(Level level, std::string_view message);

}  // namespace ov::log
