// Case-insensitive regular-expression search for the calculated fields.
//
// A pattern is compiled once (PCRE2, caseless, UTF with Unicode properties so
// that \w and case folding know accented letters) and may then be searched
// from any number of threads at once: the compiled code is never changed, and
// each thread keeps its own match buffer.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace ov {

class RegexPattern {
 public:
  // Never throws: a pattern the engine rejects yields a pattern whose
  // error() holds the engine's own message.
  static RegexPattern compile(std::string_view pattern);
  // A pattern that reports `message` as its error.
  static RegexPattern failed(std::string message);

  bool ok() const { return code_ != nullptr; }
  const std::string& error() const { return error_; }

  // True when the pattern matches anywhere in `text`. A subject the engine
  // cannot search (for example invalid UTF-8) does not match. Requires ok().
  bool search(std::string_view text) const;

 private:
  struct Code;
  std::shared_ptr<const Code> code_;
  std::string error_;
};

}  // namespace ov
