// How a typed line answers a prompt when answers come one line at a time
// (scripts, piped input, the test double): shared by TerminalConsole's line
// mode and RecordingConsole so that both read answers the same way.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ov::console {

// "y", "yes", "n", "no" in any case, surrounding blanks ignored; an empty
// line takes `default_value`; anything else is no valid answer.
std::optional<bool> read_yes_no_line(const std::string& line, bool default_value);

// The choice's number (1..n) or its exact text; an empty line takes the
// first choice. Returns the index of the choice, or nothing when the line
// names none.
std::optional<std::size_t> read_choice_line(const std::string& line, const std::vector<std::string>& choices);

// Removes a trailing carriage return (lines typed on Windows keyboards or
// files with CRLF endings).
std::string strip_line_end(std::string line);

}  // namespace ov::console
