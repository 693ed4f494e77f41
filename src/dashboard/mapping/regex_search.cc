#include "dashboard/mapping/regex_search.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace ov {

struct RegexPattern::Code {
  pcre2_code* code = nullptr;
  ~Code() { pcre2_code_free(code); }
};

namespace {

std::string pcre2_message(int error_code) {
  PCRE2_UCHAR buffer[256];
  int n = pcre2_get_error_message(error_code, buffer, sizeof buffer);
  if (n < 0) return "error " + std::to_string(error_code);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
}

// One match buffer per thread: a search only needs to know whether the
// pattern matched, so a single offset pair is enough for every pattern.
pcre2_match_data* thread_match_data() {
  struct Holder {
    pcre2_match_data* data = pcre2_match_data_create(1, nullptr);
    ~Holder() { pcre2_match_data_free(data); }
  };
  thread_local Holder holder;
  return holder.data;
}

}  // namespace

RegexPattern RegexPattern::compile(std::string_view pattern) {
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  const char* source = pattern.empty() ? "" : pattern.data();
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source), pattern.size(),
                                   PCRE2_CASELESS | PCRE2_UTF | PCRE2_UCP, &error_code, &error_offset, nullptr);
  if (!code) return failed(pcre2_message(error_code));
  // JIT speeds up the per-patient searches; without JIT support the
  // interpreter is used transparently.
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  RegexPattern result;
  auto holder = std::make_shared<Code>();
  holder->code = code;
  result.code_ = std::move(holder);
  return result;
}

RegexPattern RegexPattern::failed(std::string message) {
  RegexPattern result;
  result.error_ = std::move(message);
  return result;
}

bool RegexPattern::search(std::string_view text) const {
  if (!code_) return false;
  pcre2_match_data* match_data = thread_match_data();
  if (!match_data) return false;
  // Some PCRE2 versions reject a null subject even with length 0.
  const char* subject = text.empty() ? "" : text.data();
  int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(subject), text.size(), 0, 0, match_data, nullptr);
  return rc >= 0;
}

}  // namespace ov
