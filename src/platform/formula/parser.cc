#include "platform/formula/parser.h"

#include <stdexcept>

#include "platform/formula/lexer.h"
#include "platform/text/ascii.h"

namespace ov::formula {

namespace {

// Functions whose result Excel computes anew at every calculation: a formula
// using one never gets a result, whatever the registry holds.
bool is_volatile_name(std::string_view name) {
  for (std::string_view v : {"NOW", "TODAY", "RAND", "RANDBETWEEN", "RANDARRAY", "OFFSET", "INDIRECT", "CELL", "INFO"})
    if (name == v) return true;
  return false;
}

class Parser {
 public:
  Parser(std::vector<Token> tokens, const ParseEnv& env, Formula& formula, int sheet)
      : tokens_(std::move(tokens)), env_(env), formula_(formula), sheet_(sheet) {}

  Node parse() {
    Node root = expression(false);
    if (current().kind != TokenKind::kEnd) fail("unexpected text after the formula");
    return root;
  }

 private:
  const Token& current() const { return tokens_[index_]; }
  const Token& advance() { return tokens_[index_++]; }
  bool at_operator(std::string_view op) const {
    return current().kind == TokenKind::kOperator && current().text == op;
  }
  [[noreturn]] void fail(const std::string& what) const { throw std::invalid_argument(what); }
  void expect(TokenKind kind, const char* what) {
    if (current().kind != kind) fail(std::string("expected ") + what);
    ++index_;
  }
  void unsupported(const std::string& reason) {
    if (formula_.unsupported.empty()) formula_.unsupported = reason;
  }

  static Node op_node(Op op, std::vector<Node> children) {
    Node n;
    n.kind = Node::Kind::kOp;
    n.op = op;
    n.children = std::move(children);
    return n;
  }
  static Node binary(Op op, Node a, Node b) {
    std::vector<Node> children;
    children.push_back(std::move(a));
    children.push_back(std::move(b));
    return op_node(op, std::move(children));
  }

  // `unions`: inside parentheses, where "," joins references.
  Node expression(bool unions) {
    // Excel nests functions 64 deep; far deeper text is no formula of a
    // file, and must not exhaust the stack.
    if (++depth_ > kMaxDepth) fail("nested too deeply");
    Node left = concatenation(unions);
    --depth_;
    return comparisons(std::move(left), unions);
  }

  Node comparisons(Node left, bool unions) {
    while (current().kind == TokenKind::kOperator) {
      const std::string& t = current().text;
      Op op;
      if (t == "=") op = Op::kEq;
      else if (t == "<>") op = Op::kNe;
      else if (t == "<") op = Op::kLt;
      else if (t == "<=") op = Op::kLe;
      else if (t == ">") op = Op::kGt;
      else if (t == ">=") op = Op::kGe;
      else break;
      ++index_;
      left = binary(op, std::move(left), concatenation(unions));
    }
    return left;
  }

  Node concatenation(bool unions) {
    Node left = additive(unions);
    while (at_operator("&")) {
      ++index_;
      left = binary(Op::kConcat, std::move(left), additive(unions));
    }
    return left;
  }

  Node additive(bool unions) {
    Node left = multiplicative(unions);
    while (at_operator("+") || at_operator("-")) {
      Op op = advance().text == "+" ? Op::kAdd : Op::kSub;
      left = binary(op, std::move(left), multiplicative(unions));
    }
    return left;
  }

  Node multiplicative(bool unions) {
    Node left = power(unions);
    while (at_operator("*") || at_operator("/")) {
      Op op = advance().text == "*" ? Op::kMul : Op::kDiv;
      left = binary(op, std::move(left), power(unions));
    }
    return left;
  }

  Node power(bool unions) {
    Node left = percent(unions);
    while (at_operator("^")) {
      ++index_;
      left = binary(Op::kPow, std::move(left), percent(unions));
    }
    return left;
  }

  Node percent(bool unions) {
    Node operand = unary(unions);
    while (at_operator("%")) {
      ++index_;
      std::vector<Node> children;
      children.push_back(std::move(operand));
      operand = op_node(Op::kPercent, std::move(children));
    }
    return operand;
  }

  Node unary(bool unions) {
    if (at_operator("-") || at_operator("+")) {
      Op op = advance().text == "-" ? Op::kNegate : Op::kPlus;
      if (++depth_ > kMaxDepth) fail("nested too deeply");
      std::vector<Node> children;
      children.push_back(unary(unions));
      --depth_;
      return op_node(op, std::move(children));
    }
    return union_of(unions);
  }

  Node union_of(bool unions) {
    Node left = intersection();
    while (unions && current().kind == TokenKind::kComma) {
      ++index_;
      left = binary(Op::kUnion, std::move(left), intersection());
    }
    return left;
  }

  // Whether the current token, after white space, starts an operand that
  // may be a reference: a space there is the intersection operator.
  bool intersection_follows() const {
    const Token& t = current();
    if (!t.space_before) return false;
    switch (t.kind) {
      case TokenKind::kRef: case TokenKind::kName: case TokenKind::kFunction: case TokenKind::kTable:
      case TokenKind::kOpenParen:
        return true;
      default:
        return false;
    }
  }

  Node intersection() {
    Node left = range();
    while (intersection_follows()) left = binary(Op::kIntersect, std::move(left), range());
    return left;
  }

  Node range() {
    Node left = primary();
    while (at_operator(":")) {
      ++index_;
      left = binary(Op::kRange, std::move(left), primary());
    }
    return left;
  }

  static Node literal(Scalar value) {
    Node n;
    n.kind = Node::Kind::kLiteral;
    n.literal = std::move(value);
    return n;
  }

  Node primary() {
    const Token& t = advance();
    switch (t.kind) {
      case TokenKind::kNumber: return literal(t.number);
      case TokenKind::kText: return literal(t.text);
      case TokenKind::kBool: return literal(t.boolean);
      case TokenKind::kError: return literal(t.error);
      case TokenKind::kRef: return reference(t);
      case TokenKind::kName: return name(t);
      case TokenKind::kTable: return table(t);
      case TokenKind::kFunction: return call(t);
      case TokenKind::kUnsupported:
        unsupported(t.text);
        return literal(Error::kNA);
      case TokenKind::kOpenParen: {
        Node inner = expression(true);
        expect(TokenKind::kCloseParen, "')'");
        return inner;
      }
      case TokenKind::kOpenBrace: return array_constant();
      default: fail("expected a value");
    }
  }

  Node reference(const Token& t) {
    Node n;
    n.kind = Node::Kind::kRef;
    n.ref.first = t.first;
    n.ref.last = t.last;
    if (t.has_sheet) {
      auto sheet = env_.find_sheet(t.sheet);
      if (!sheet) return literal(Error::kRef);
      n.ref.sheet = *sheet;
    }
    return n;
  }

  Node name(const Token& t) {
    if (!t.has_sheet) {
      // A table's name alone stands for its data rows.
      if (auto table = env_.find_table(t.text)) {
        Node n;
        n.kind = Node::Kind::kTable;
        n.table.table = *table;
        return n;
      }
    }
    Node n;
    n.kind = Node::Kind::kName;
    n.name = ascii_upper(t.text);
    if (t.has_sheet) {
      auto sheet = env_.find_sheet(t.sheet);
      if (!sheet) return literal(Error::kRef);
      n.name_sheet = *sheet;
    }
    return n;
  }

  Node call(const Token& t) {
    Node n;
    n.kind = Node::Kind::kCall;
    n.name = ascii_upper(t.text);
    std::string_view bare = n.name;
    for (std::string_view prefix : {"_XLFN.", "_XLWS."})
      if (bare.substr(0, prefix.size()) == prefix) bare.remove_prefix(prefix.size());
    n.function = env_.functions().find(bare);
    if (is_volatile_name(bare)) unsupported("the volatile function " + std::string(bare));
    else if (!n.function) unsupported("the function " + std::string(bare));
    else if (n.function->is_volatile) unsupported("the volatile function " + std::string(bare));
    if (bare == "SUBTOTAL" || bare == "AGGREGATE") formula_.calls_subtotal = true;
    expect(TokenKind::kOpenParen, "'('");
    if (current().kind == TokenKind::kCloseParen) {
      ++index_;
    } else {
      while (true) {
        if (current().kind == TokenKind::kComma || current().kind == TokenKind::kCloseParen) {
          Node missing;
          missing.kind = Node::Kind::kMissing;
          n.children.push_back(std::move(missing));
        } else {
          n.children.push_back(expression(false));
        }
        if (current().kind == TokenKind::kComma) {
          ++index_;
          continue;
        }
        expect(TokenKind::kCloseParen, "')'");
        break;
      }
    }
    if (n.function) {
      int count = static_cast<int>(n.children.size());
      if (count < n.function->min_args || count > n.function->max_args)
        unsupported("a wrong number of arguments to " + std::string(bare));
    }
    return n;
  }

  Scalar array_element() {
    bool negative = false;
    while (at_operator("-") || at_operator("+")) negative ^= advance().text == "-";
    const Token& t = advance();
    switch (t.kind) {
      case TokenKind::kNumber: return negative ? -t.number : t.number;
      case TokenKind::kText: return t.text;
      case TokenKind::kBool: return t.boolean;
      case TokenKind::kError: return t.error;
      default: fail("an array constant holds only numbers, texts, booleans and errors");
    }
  }

  Node array_constant() {
    std::vector<std::vector<Scalar>> rows(1);
    while (true) {
      rows.back().push_back(array_element());
      if (current().kind == TokenKind::kComma) {
        ++index_;
      } else if (current().kind == TokenKind::kSemicolon) {
        ++index_;
        rows.emplace_back();
      } else {
        expect(TokenKind::kCloseBrace, "'}'");
        break;
      }
    }
    for (const auto& row : rows)
      if (row.size() != rows.front().size()) fail("array constant rows of different lengths");
    Node n;
    n.kind = Node::Kind::kArray;
    n.array = Array(static_cast<int>(rows.size()), static_cast<int>(rows.front().size()));
    for (std::size_t r = 0; r < rows.size(); ++r)
      for (std::size_t c = 0; c < rows[r].size(); ++c) n.array.at(static_cast<int>(r), static_cast<int>(c)) = rows[r][c];
    return n;
  }

  // --- Structured references ---------------------------------------------

  static std::string unescape_column(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\'' && i + 1 < text.size()) ++i;
      out += text[i];
    }
    // Excel trims the spaces it allows around the names.
    while (!out.empty() && out.front() == ' ') out.erase(out.begin());
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }

  // The "[...]" groups of a specifier list and the separators between them.
  static std::vector<std::pair<std::string, char>> specifier_groups(std::string_view text) {
    std::vector<std::pair<std::string, char>> groups;
    std::size_t i = 0;
    char separator = 0;
    while (i < text.size()) {
      char c = text[i];
      if (c == ' ') {
        ++i;
      } else if (c == ',' || c == ':') {
        separator = c;
        ++i;
      } else if (c == '[') {
        std::size_t start = ++i;
        while (i < text.size() && text[i] != ']') i += text[i] == '\'' ? 2 : 1;
        groups.emplace_back(std::string(text.substr(start, std::min(i, text.size()) - start)), separator);
        separator = 0;
        ++i;
      } else {
        throw std::invalid_argument("malformed structured reference");
      }
    }
    return groups;
  }

  Node table(const Token& t) {
    Node n;
    n.kind = Node::Kind::kTable;
    std::optional<int> index = t.text.empty() ? env_.table_at(sheet_, formula_.origin_row, formula_.origin_col)
                                              : env_.find_table(t.text);
    if (!index) return literal(Error::kRef);
    n.table.table = *index;
    std::string_view spec = t.brackets;
    std::uint8_t items = 0;
    std::vector<std::string> columns;
    char column_separator = 0;
    auto add_item = [&](std::string_view item) {
      std::string u = ascii_upper(item);
      if (u == "#ALL") items |= kTableHeaders | kTableData | kTableTotals;
      else if (u == "#DATA") items |= kTableData;
      else if (u == "#HEADERS") items |= kTableHeaders;
      else if (u == "#TOTALS") items |= kTableTotals;
      else if (u == "#THIS ROW") items |= kTableThisRow;
      else fail("unknown table item");
    };
    if (!spec.empty() && spec.front() == '@') {
      items |= kTableThisRow;
      spec.remove_prefix(1);
    }
    if (spec.find('[') == std::string_view::npos) {
      if (!spec.empty() && spec.front() == '#') add_item(spec);
      else if (!spec.empty()) columns.push_back(unescape_column(spec));
    } else {
      for (auto& [group, separator] : specifier_groups(spec)) {
        if (!group.empty() && group.front() == '#') {
          add_item(group);
        } else {
          if (separator == ':') column_separator = ':';
          columns.push_back(unescape_column(group));
        }
      }
    }
    if (items == 0) items = kTableData;
    n.table.items = items;
    if (columns.size() > 2 || (columns.size() == 2 && column_separator != ':'))
      fail("malformed structured reference");
    if (!columns.empty()) {
      auto first = env_.find_table_column(*index, columns.front());
      auto last = env_.find_table_column(*index, columns.back());
      if (!first || !last) return literal(Error::kRef);
      n.table.first_col = std::min(*first, *last);
      n.table.last_col = std::max(*first, *last);
    }
    return n;
  }

  static constexpr int kMaxDepth = 256;

  std::vector<Token> tokens_;
  int depth_ = 0;
  const ParseEnv& env_;
  Formula& formula_;
  int sheet_;
  std::size_t index_ = 0;
};

}  // namespace

Formula parse_formula(std::string_view text, const ParseEnv& env, int sheet, int row, int col) {
  Formula formula;
  formula.origin_row = row;
  formula.origin_col = col;
  // Excel's limit: a longer text comes from no spreadsheet, and a chain of
  // that many operators would nest the tree deeper than evaluation allows.
  constexpr std::size_t kMaxFormulaLength = 8192;
  if (text.size() > kMaxFormulaLength) {
    formula.root.literal = Error::kName;
    formula.unsupported = "a formula longer than Excel allows";
    return formula;
  }
  try {
    formula.root = Parser(tokenize(text), env, formula, sheet).parse();
  } catch (const std::invalid_argument& e) {
    formula.root = Node{};
    formula.root.literal = Error::kName;
    formula.unsupported = std::string("a formula the engine cannot read (") + e.what() + ")";
  }
  return formula;
}

}  // namespace ov::formula
