#include "platform/formula/lexer.h"

#include <stdexcept>

#include "platform/text/ascii.h"
#include "platform/xlsx/cell_ref.h"

namespace ov::formula {

namespace {

// Bytes of multi-byte UTF-8 characters count, so that a name is never
// split inside one.
bool is_word_char(char c) {
  return is_ascii_alnum(c) || c == '_' || c == '.' || c == '\\' || c == '?' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool is_word_start(char c) {
  return is_ascii_letter(c) || c == '_' || c == '\\' || c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

// "$B$3" / "b3" as a cell corner.
std::optional<Corner> cell_corner(std::string_view text) {
  auto ref = xlsx::parse_cell_ref(text);
  if (!ref) return std::nullopt;
  return Corner{ref->row, ref->col, ref->abs_row, ref->abs_col};
}

// "$C" as a whole-column corner.
std::optional<Corner> column_corner(std::string_view text) {
  bool abs = !text.empty() && text.front() == '$';
  if (abs) text.remove_prefix(1);
  if (text.empty() || text.size() > 3) return std::nullopt;
  for (char c : text)
    if (!is_ascii_letter(c)) return std::nullopt;
  auto col = xlsx::column_number(text);
  if (!col) return std::nullopt;
  return Corner{0, *col, false, abs};
}

// "$7" as a whole-row corner.
std::optional<Corner> row_corner(std::string_view text) {
  bool abs = !text.empty() && text.front() == '$';
  if (abs) text.remove_prefix(1);
  if (text.empty() || text.size() > 7) return std::nullopt;
  int row = 0;
  for (char c : text) {
    if (!is_ascii_digit(c)) return std::nullopt;
    row = row * 10 + (c - '0');
  }
  if (row < 1 || row > xlsx::kMaxRow) return std::nullopt;
  return Corner{row, 0, abs, false};
}

class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}

  std::vector<Token> run() {
    std::vector<Token> tokens;
    while (true) {
      bool space = skip_space();
      Token token = next();
      token.space_before = space;
      bool end = token.kind == TokenKind::kEnd;
      tokens.push_back(std::move(token));
      if (end) return tokens;
    }
  }

 private:
  bool skip_space() {
    bool any = false;
    while (pos_ < text_.size() && is_blank_or_line_end(text_[pos_])) {
      ++pos_;
      any = true;
    }
    return any;
  }

  char peek(std::size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }

  [[noreturn]] void fail(const std::string& what) const {
    throw std::invalid_argument(what + " at position " + std::to_string(pos_ + 1));
  }

  Token make(TokenKind kind, std::string text = {}) {
    Token t;
    t.kind = kind;
    t.text = std::move(text);
    return t;
  }

  Token next() {
    if (pos_ >= text_.size()) return make(TokenKind::kEnd);
    char c = text_[pos_];
    switch (c) {
      case '"': return text_literal();
      case '#': return error_literal();
      case '\'': return quoted_sheet();
      case '[': return bracket_start();
      case '(': ++pos_; return make(TokenKind::kOpenParen);
      case ')': ++pos_; return make(TokenKind::kCloseParen);
      case '{': ++pos_; return make(TokenKind::kOpenBrace);
      case '}': ++pos_; return make(TokenKind::kCloseBrace);
      case ',': ++pos_; return make(TokenKind::kComma);
      case ';': ++pos_; return make(TokenKind::kSemicolon);
      case '@': ++pos_; return make(TokenKind::kUnsupported, "the implicit intersection operator @");
      case '+': case '-': case '*': case '/': case '^': case '&': case '=': case '%': case ':':
        ++pos_;
        return make(TokenKind::kOperator, std::string(1, c));
      case '<':
        ++pos_;
        if (peek() == '=' || peek() == '>') return make(TokenKind::kOperator, std::string("<") + text_[pos_++]);
        return make(TokenKind::kOperator, "<");
      case '>':
        ++pos_;
        if (peek() == '=') {
          ++pos_;
          return make(TokenKind::kOperator, ">=");
        }
        return make(TokenKind::kOperator, ">");
      default: break;
    }
    if (is_ascii_digit(c) || c == '.') return number_or_rows();
    if (c == '$')
      if (auto rows = whole_rows()) return *rows;
    if (is_word_start(c)) return word();
    fail(std::string("unexpected character '") + c + "'");
  }

  Token text_literal() {
    std::string value;
    ++pos_;
    while (true) {
      if (pos_ >= text_.size()) fail("unterminated text");
      char c = text_[pos_++];
      if (c == '"') {
        if (peek() == '"') {
          value += '"';
          ++pos_;
          continue;
        }
        break;
      }
      value += c;
    }
    return make(TokenKind::kText, std::move(value));
  }

  Token error_literal() {
    for (Error e : {Error::kNull, Error::kDiv0, Error::kValue, Error::kRef, Error::kName, Error::kNum, Error::kNA,
                    Error::kGettingData, Error::kSpill, Error::kCalc}) {
      std::string_view spelled = error_text(e);
      if (text_.size() - pos_ >= spelled.size()) {
        bool same = true;
        for (std::size_t i = 0; i < spelled.size() && same; ++i)
          same = ascii_upper(text_[pos_ + i]) == spelled[i];
        if (same) {
          pos_ += spelled.size();
          Token t = make(TokenKind::kError);
          t.error = e;
          return t;
        }
      }
    }
    // "A1#": the spill range of a dynamic array.
    ++pos_;
    return make(TokenKind::kUnsupported, "a spill range reference");
  }

  // 'My sheet'!A1 or '[1]Sheet1'!A1 (another workbook) or 'Jan:Mar'!A1.
  Token quoted_sheet() {
    std::string name;
    ++pos_;
    while (true) {
      if (pos_ >= text_.size()) fail("unterminated sheet name");
      char c = text_[pos_++];
      if (c == '\'') {
        if (peek() == '\'') {
          name += '\'';
          ++pos_;
          continue;
        }
        break;
      }
      name += c;
    }
    if (peek() != '!') fail("a quoted sheet name without '!'");
    ++pos_;
    if (name.find('[') != std::string::npos) return skip_reference("a reference to another workbook");
    if (name.find(':') != std::string::npos) return skip_reference("a reference to a range of sheets");
    return after_sheet(name);
  }

  // Skips the reference after an unsupported sheet prefix.
  Token skip_reference(const char* reason) {
    while (pos_ < text_.size() && (is_word_char(text_[pos_]) || text_[pos_] == ':' || text_[pos_] == '#' ||
                                   text_[pos_] == '!'))
      ++pos_;
    return make(TokenKind::kUnsupported, reason);
  }

  // What follows "Sheet!": a cell, an area, columns, rows, a name or #REF!.
  Token after_sheet(const std::string& sheet) {
    Token t;
    if (peek() == '#') {
      t = error_literal();
    } else if (auto rows = whole_rows()) {
      t = *rows;
    } else if (pos_ < text_.size() && (is_word_char(text_[pos_]))) {
      std::size_t start = pos_;
      while (pos_ < text_.size() && is_word_char(text_[pos_])) ++pos_;
      std::string_view word = text_.substr(start, pos_ - start);
      t = reference_or_name(word, true);
      if (t.kind == TokenKind::kFunction) t = make(TokenKind::kUnsupported, "a function of another sheet or workbook");
    } else {
      fail("nothing after a sheet name");
    }
    if (t.kind == TokenKind::kRef || t.kind == TokenKind::kName) {
      t.has_sheet = true;
      t.sheet = sheet;
    }
    return t;
  }

  // "[1]Sheet1!A1" (another workbook), "[@Col]" / "[[#This Row],[Col]]" (a
  // structured reference inside its table).
  Token bracket_start() {
    std::size_t close = text_.find(']', pos_);
    if (close != std::string_view::npos && close > pos_ + 1) {
      bool digits = true;
      for (std::size_t i = pos_ + 1; i < close; ++i) digits = digits && is_ascii_digit(text_[i]);
      if (digits) {
        pos_ = close + 1;
        return skip_reference("a reference to another workbook");
      }
    }
    Token t = make(TokenKind::kTable);
    t.brackets = bracket_group();
    return t;
  }

  // The text between a "[" at pos_ and its matching "]", nested brackets
  // and "'" escapes included.
  std::string bracket_group() {
    int depth = 0;
    std::size_t start = pos_;
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == '\'') {
        pos_ += 2;
        continue;
      }
      ++pos_;
      if (c == '[') ++depth;
      if (c == ']' && --depth == 0) return std::string(text_.substr(start + 1, pos_ - start - 2));
    }
    fail("unterminated structured reference");
  }

  // Whole rows at pos_: "2:5", "$2:$5"; nothing (pos_ unchanged) otherwise.
  std::optional<Token> whole_rows() {
    std::size_t start = pos_;
    std::size_t i = pos_;
    if (i < text_.size() && text_[i] == '$') ++i;
    std::size_t digits = i;
    while (i < text_.size() && is_ascii_digit(text_[i])) ++i;
    if (i == digits || i >= text_.size() || text_[i] != ':') return std::nullopt;
    std::size_t j = i + 1;
    if (j < text_.size() && text_[j] == '$') ++j;
    digits = j;
    while (j < text_.size() && is_ascii_digit(text_[j])) ++j;
    if (j == digits || (j < text_.size() && is_word_char(text_[j]))) return std::nullopt;
    auto a = row_corner(text_.substr(start, i - start));
    auto b = row_corner(text_.substr(i + 1, j - i - 1));
    if (!a || !b) return std::nullopt;
    pos_ = j;
    Token t = make(TokenKind::kRef);
    t.first = *a;
    t.last = *b;
    return t;
  }

  Token number_or_rows() {
    if (auto rows = whole_rows()) return *rows;
    std::size_t start = pos_;
    while (pos_ < text_.size() && (is_ascii_digit(text_[pos_]) || text_[pos_] == '.')) ++pos_;
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      std::size_t save = pos_++;
      if (peek() == '+' || peek() == '-') ++pos_;
      if (!is_ascii_digit(peek())) pos_ = save;
      while (pos_ < text_.size() && is_ascii_digit(text_[pos_])) ++pos_;
    }
    std::string number(text_.substr(start, pos_ - start));
    char* end = nullptr;
    double value = std::strtod(number.c_str(), &end);
    if (end != number.c_str() + number.size()) fail("malformed number");
    Token t = make(TokenKind::kNumber, number);
    t.number = value;
    return t;
  }

  Token word() {
    std::size_t start = pos_;
    while (pos_ < text_.size() && is_word_char(text_[pos_])) ++pos_;
    std::string_view w = text_.substr(start, pos_ - start);
    if (peek() == '!') {
      ++pos_;
      return after_sheet(std::string(w));
    }
    // "Jan:Mar!A1", a range of sheets.
    if (peek() == ':') {
      std::size_t j = pos_ + 1;
      while (j < text_.size() && is_word_char(text_[j])) ++j;
      if (j < text_.size() && text_[j] == '!' && j > pos_ + 1) {
        pos_ = j + 1;
        return skip_reference("a reference to a range of sheets");
      }
    }
    return reference_or_name(w, false);
  }

  // A word already read (pos_ is after it): a reference, possibly the first
  // corner of an area, a function, a table, a boolean or a name.
  Token reference_or_name(std::string_view w, bool after_sheet_prefix) {
    if (peek() == '(' && !after_sheet_prefix) return make(TokenKind::kFunction, std::string(w));
    if (peek() == '[') {
      Token t = make(TokenKind::kTable, std::string(w));
      t.brackets = bracket_group();
      return t;
    }
    if (auto corner = cell_corner(w)) {
      Token t = make(TokenKind::kRef);
      t.first = t.last = *corner;
      if (peek() == ':') {
        std::size_t save = pos_++;
        std::size_t start = pos_;
        while (pos_ < text_.size() && is_word_char(text_[pos_])) ++pos_;
        auto last = cell_corner(text_.substr(start, pos_ - start));
        if (last && peek() != '(' && peek() != '!') t.last = *last;
        else pos_ = save;
      }
      if (peek() == '#') {
        ++pos_;
        return make(TokenKind::kUnsupported, "a spill range reference");
      }
      return t;
    }
    if (auto column = column_corner(w); column && peek() == ':') {
      std::size_t save = pos_++;
      std::size_t start = pos_;
      while (pos_ < text_.size() && is_word_char(text_[pos_])) ++pos_;
      auto last = column_corner(text_.substr(start, pos_ - start));
      if (last) {
        Token t = make(TokenKind::kRef);
        t.first = *column;
        t.last = *last;
        return t;
      }
      pos_ = save;
    }
    if (!after_sheet_prefix) {
      const std::string upper = ascii_upper(w);
      if (upper == "TRUE" || upper == "FALSE") {
        Token t = make(TokenKind::kBool);
        t.boolean = upper == "TRUE";
        return t;
      }
    }
    if (w.find('$') != std::string_view::npos) fail("malformed reference");
    return make(TokenKind::kName, std::string(w));
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::vector<Token> tokenize(std::string_view formula) {
  if (!formula.empty() && formula.front() == '=') formula.remove_prefix(1);
  return Lexer(formula).run();
}

}  // namespace ov::formula
