#include "platform/xlsx/formula_shift.h"

#include "platform/xlsx/cell_ref.h"

namespace ov::xlsx {
namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Characters that can make up a name, a reference or a number. Bytes of
// multi-byte UTF-8 characters count, so that a name is never split inside.
bool is_word_char(char c) {
  return is_ascii_letter(c) || is_digit(c) || c == '_' || c == '.' || c == '$' || c == '\\' || c == '?' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// "$AB" / "AB" -> column number; 0 when the text is not a column.
int parse_column_part(std::string_view text, bool& absolute) {
  absolute = !text.empty() && text.front() == '$';
  if (absolute) text.remove_prefix(1);
  for (char c : text) {
    if (!is_ascii_letter(c)) return 0;
  }
  auto number = column_number(text);
  return number ? *number : 0;
}

// "$12" / "12" -> row number; 0 when the text is not a row.
int parse_row_part(std::string_view text, bool& absolute) {
  absolute = !text.empty() && text.front() == '$';
  if (absolute) text.remove_prefix(1);
  if (text.empty() || text.size() > 7 || text.front() == '0') return 0;
  int row = 0;
  for (char c : text) {
    if (!is_digit(c)) return 0;
    row = row * 10 + (c - '0');
  }
  return row <= kMaxRow ? row : 0;
}

class Shifter {
 public:
  Shifter(std::string_view formula, int rows, int cols) : in_(formula), rows_(rows), cols_(cols) {
    out_.reserve(formula.size() + 8);
  }

  std::string run() {
    while (pos_ < in_.size()) {
      char c = in_[pos_];
      if (c == '"') {
        copy_quoted('"');
      } else if (c == '\'') {
        copy_quoted('\'');
      } else if (c == '[') {
        copy_brackets();
      } else if (c == '#') {
        copy_error_literal();
      } else if (is_word_char(c)) {
        word();
      } else {
        out_ += c;
        ++pos_;
      }
    }
    return std::move(out_);
  }

 private:
  // Text or a quoted sheet name, with its doubled quotes, copied as is.
  void copy_quoted(char quote) {
    std::size_t end = pos_ + 1;
    while (end < in_.size()) {
      if (in_[end] == quote) {
        if (end + 1 < in_.size() && in_[end + 1] == quote) {
          end += 2;
          continue;
        }
        ++end;
        break;
      }
      ++end;
    }
    out_.append(in_.substr(pos_, end - pos_));
    pos_ = end;
  }

  // Structured references ("Table1[[#This Row],[Col]]") and external
  // workbook indexes ("[1]"), nested brackets included.
  void copy_brackets() {
    std::size_t end = pos_;
    int depth = 0;
    while (end < in_.size()) {
      char c = in_[end++];
      if (c == '[') ++depth;
      if (c == ']' && --depth == 0) break;
    }
    out_.append(in_.substr(pos_, end - pos_));
    pos_ = end;
  }

  void copy_error_literal() {
    std::size_t end = pos_ + 1;
    while (end < in_.size() && (is_ascii_letter(in_[end]) || is_digit(in_[end]) || in_[end] == '/' ||
                                in_[end] == '!' || in_[end] == '?')) {
      ++end;
    }
    out_.append(in_.substr(pos_, end - pos_));
    pos_ = end;
  }

  std::string_view word_at(std::size_t start) const {
    std::size_t end = start;
    while (end < in_.size() && is_word_char(in_[end])) ++end;
    return in_.substr(start, end - start);
  }

  char char_at(std::size_t at) const { return at < in_.size() ? in_[at] : '\0'; }

  void word() {
    std::string_view token = word_at(pos_);
    std::size_t after = pos_ + token.size();
    char next = char_at(after);
    if (next == '(' || next == '!' || next == '[') {  // a function, a sheet name, a table name
      copy(token);
      return;
    }
    if (next == ':') {
      std::string_view second = word_at(after + 1);
      if (!second.empty() && try_line_range(token, second)) {
        pos_ = after + 1 + second.size();
        return;
      }
    }
    if (auto ref = parse_cell_ref(token)) {
      out_ += shifted(*ref);
      pos_ = after;
      return;
    }
    if (is_digit(token.front())) {
      copy_number(token);
      return;
    }
    copy(token);
  }

  // Whole columns ("A:C", "$A:B") and whole rows ("2:5").
  bool try_line_range(std::string_view first, std::string_view second) {
    bool abs_first = false, abs_second = false;
    int col_first = parse_column_part(first, abs_first);
    int col_second = parse_column_part(second, abs_second);
    if (col_first && col_second) {
      int a = abs_first ? col_first : col_first + cols_;
      int b = abs_second ? col_second : col_second + cols_;
      if (a < 1 || b < 1 || a > kMaxColumn || b > kMaxColumn) {
        out_ += "#REF!";
      } else {
        append_line_range(abs_first, column_letters(a), abs_second, column_letters(b));
      }
      return true;
    }
    int row_first = parse_row_part(first, abs_first);
    int row_second = parse_row_part(second, abs_second);
    if (row_first && row_second) {
      long a = abs_first ? row_first : static_cast<long>(row_first) + rows_;
      long b = abs_second ? row_second : static_cast<long>(row_second) + rows_;
      if (a < 1 || b < 1 || a > kMaxRow || b > kMaxRow) {
        out_ += "#REF!";
      } else {
        append_line_range(abs_first, std::to_string(a), abs_second, std::to_string(b));
      }
      return true;
    }
    return false;
  }

  void append_line_range(bool abs_first, const std::string& first, bool abs_second, const std::string& second) {
    if (abs_first) out_ += '$';
    out_ += first;
    out_ += ':';
    if (abs_second) out_ += '$';
    out_ += second;
  }

  std::string shifted(A1Ref ref) const {
    long row = ref.abs_row ? ref.row : static_cast<long>(ref.row) + rows_;
    long col = ref.abs_col ? ref.col : static_cast<long>(ref.col) + cols_;
    if (row < 1 || row > kMaxRow || col < 1 || col > kMaxColumn) return "#REF!";
    ref.row = static_cast<int>(row);
    ref.col = static_cast<int>(col);
    return format_cell_ref(ref);
  }

  // A number, with the sign of its exponent ("1.5E+10").
  void copy_number(std::string_view token) {
    std::size_t end = pos_ + token.size();
    char last = token.back();
    if ((last == 'E' || last == 'e') && (char_at(end) == '+' || char_at(end) == '-')) {
      ++end;
      while (is_digit(char_at(end))) ++end;
    }
    out_.append(in_.substr(pos_, end - pos_));
    pos_ = end;
  }

  void copy(std::string_view token) {
    out_.append(token);
    pos_ += token.size();
  }

  std::string_view in_;
  int rows_;
  int cols_;
  std::size_t pos_ = 0;
  std::string out_;
};

}  // namespace

std::string shift_formula(std::string_view formula, int row_offset, int col_offset) {
  if (row_offset == 0 && col_offset == 0) return std::string(formula);
  return Shifter(formula, row_offset, col_offset).run();
}

}  // namespace ov::xlsx
