// Parses key and FOR expression texts (field references, literals, the
// operators and functions that index keys and FOR conditions use) into a tree
// evaluated on record buffers.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "xbase/ascii.h"
#include "xbase/error.h"
#include "xbase/expr_node.h"
#include "xbase/index.h"

namespace xbase {

namespace expr {
namespace {

class Literal : public Node {
 public:
  explicit Literal(Value v) : v_(std::move(v)) {}
  Value eval(const Context&) const override { return v_; }

 private:
  Value v_;
};

class TextField : public Node {
 public:
  TextField(int offset, int length) : offset_(offset), length_(length) {}
  Value eval(const Context& c) const override {
    return Value(std::string(reinterpret_cast<const char*>(c.record + offset_), static_cast<std::size_t>(length_)));
  }

 private:
  int offset_, length_;
};

class OtherField : public Node {
 public:
  OtherField(std::size_t index, bool numeric_text, int width, int decimals)
      : index_(index), numeric_text_(numeric_text), width_(width), decimals_(decimals) {}
  Value eval(const Context& c) const override {
    Value v = decode_field(*c.layout, index_, c.record);
    if (numeric_text_ && v.is_number()) return Value::number(v.num(), width_, decimals_);
    return v;
  }

 private:
  std::size_t index_;
  bool numeric_text_;
  int width_, decimals_;
};

int text_compare(const std::string& a, const std::string& b, bool exact) {
  std::size_t n = std::min(a.size(), b.size());
  int c = std::memcmp(a.data(), b.data(), n);
  if (c != 0) return c < 0 ? -1 : 1;
  if (a.size() == b.size()) return 0;
  if (!exact && b.size() < a.size()) return 0;  // the left text begins with the right one
  return a.size() < b.size() ? -1 : 1;
}

enum class Op { Add, Sub, Mul, Div, Mod, Eq, ExactEq, Ne, Lt, Le, Gt, Ge, Contains, And, Or };

class Binary : public Node {
 public:
  Binary(Op op, NodePtr l, NodePtr r) : op_(op), l_(std::move(l)), r_(std::move(r)) {}
  Value eval(const Context& c) const override {
    if (op_ == Op::And || op_ == Op::Or) {
      Value a = l_->eval(c);
      if (!a.is_logical()) fail("logical operator on a value that is not logical");
      if (op_ == Op::And && !a.logical()) return Value(false);
      if (op_ == Op::Or && a.logical()) return Value(true);
      Value b = r_->eval(c);
      if (!b.is_logical()) fail("logical operator on a value that is not logical");
      return b;
    }
    Value a = l_->eval(c);
    Value b = r_->eval(c);
    switch (op_) {
      case Op::Add:
        if (a.is_text() && b.is_text()) return Value(a.text() + b.text());
        if (a.is_number() && b.is_number()) return Value(a.num() + b.num());
        if (a.is_date() && b.is_number()) return Value(Date{a.date().jdn + static_cast<std::int32_t>(b.num())});
        if (a.is_number() && b.is_date()) return Value(Date{b.date().jdn + static_cast<std::int32_t>(a.num())});
        fail("\"+\" on values of mismatched types");
      case Op::Sub:
        if (a.is_text() && b.is_text()) {
          const std::string& s = a.text();
          std::size_t n = s.size();
          while (n > 0 && s[n - 1] == ' ') --n;
          return Value(s.substr(0, n) + b.text() + std::string(s.size() - n, ' '));
        }
        if (a.is_number() && b.is_number()) return Value(a.num() - b.num());
        if (a.is_date() && b.is_number()) return Value(Date{a.date().jdn - static_cast<std::int32_t>(b.num())});
        if (a.is_date() && b.is_date()) return Value(static_cast<double>(a.date().jdn - b.date().jdn));
        fail("\"-\" on values of mismatched types");
      case Op::Mul:
      case Op::Div:
      case Op::Mod: {
        if (!a.is_number() || !b.is_number()) fail("arithmetic on a value that is not a number");
        double x = a.num(), y = b.num();
        if (op_ == Op::Mul) return Value(x * y);
        if (y == 0) return Value(0.0);
        if (op_ == Op::Div) return Value(x / y);
        return Value(std::fmod(x, y));
      }
      case Op::Contains:
        if (!a.is_text() || !b.is_text()) fail("\"$\" on values that are not texts");
        return Value(b.text().find(a.text()) != std::string::npos);
      default:
        break;
    }
    int cmp = compare(a, b, op_ == Op::ExactEq);
    switch (op_) {
      case Op::Eq:
      case Op::ExactEq: return Value(cmp == 0);
      case Op::Ne: return Value(cmp != 0);
      case Op::Lt: return Value(cmp < 0);
      case Op::Le: return Value(cmp <= 0);
      case Op::Gt: return Value(cmp > 0);
      case Op::Ge: return Value(cmp >= 0);
      default: fail("bad operator");
    }
  }

 private:
  static int sign(double d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }
  static int compare(const Value& a, const Value& b, bool exact) {
    if (a.is_text() && b.is_text()) return text_compare(a.text(), b.text(), exact);
    if (a.is_number() && b.is_number()) return sign(a.num() - b.num());
    if (a.is_date() && b.is_date()) return sign(static_cast<double>(a.date().jdn) - b.date().jdn);
    if (a.is_logical() && b.is_logical()) return static_cast<int>(a.logical()) - static_cast<int>(b.logical());
    if (a.is_timestamp() && b.is_timestamp()) {
      auto ta = a.timestamp(), tb = b.timestamp();
      if (ta.jdn != tb.jdn) return ta.jdn < tb.jdn ? -1 : 1;
      return sign(static_cast<double>(ta.ms) - tb.ms);
    }
    fail("comparison of values of mismatched types");
  }
  Op op_;
  NodePtr l_, r_;
};

class Not : public Node {
 public:
  explicit Not(NodePtr n) : n_(std::move(n)) {}
  Value eval(const Context& c) const override {
    Value v = n_->eval(c);
    if (!v.is_logical()) fail("\"!\" on a value that is not logical");
    return Value(!v.logical());
  }

 private:
  NodePtr n_;
};

class Negate : public Node {
 public:
  explicit Negate(NodePtr n) : n_(std::move(n)) {}
  Value eval(const Context& c) const override {
    Value v = n_->eval(c);
    if (!v.is_number()) fail("unary \"-\" on a value that is not a number");
    return Value::number(-v.num(), v.number().width, v.number().decimals);
  }

 private:
  NodePtr n_;
};

struct Token {
  enum Kind { End, Ident, Number, String, Sym } kind = End;
  std::string text;
};

class Parser {
 public:
  Parser(std::string_view src, const RecordLayout& layout, std::string_view alias)
      : src_(src), layout_(layout), alias_(upper_ascii(std::string(alias))) {
    next();
  }

  NodePtr parse() {
    NodePtr n = parse_or();
    if (tok_.kind != Token::End) error("unexpected \"" + tok_.text + "\"");
    return n;
  }

 private:
  [[noreturn]] void error(const std::string& what) { fail(what); }

  void next() {
    while (pos_ < src_.size() && std::isspace(static_cast<unsigned char>(src_[pos_]))) ++pos_;
    tok_ = Token{};
    if (pos_ >= src_.size()) return;
    char ch = src_[pos_];
    if (std::isalpha(static_cast<unsigned char>(ch)) || ch == '_') {
      std::size_t b = pos_;
      while (pos_ < src_.size() && (std::isalnum(static_cast<unsigned char>(src_[pos_])) || src_[pos_] == '_')) ++pos_;
      tok_ = {Token::Ident, upper_ascii(std::string(src_.substr(b, pos_ - b)))};
      return;
    }
    if (std::isdigit(static_cast<unsigned char>(ch)) ||
        (ch == '.' && pos_ + 1 < src_.size() && std::isdigit(static_cast<unsigned char>(src_[pos_ + 1])))) {
      std::size_t b = pos_;
      while (pos_ < src_.size() && (std::isdigit(static_cast<unsigned char>(src_[pos_])) || src_[pos_] == '.')) ++pos_;
      tok_ = {Token::Number, std::string(src_.substr(b, pos_ - b))};
      return;
    }
    if (ch == '"' || ch == '\'' || ch == '[') {
      char close = ch == '[' ? ']' : ch;
      std::size_t e = src_.find(close, pos_ + 1);
      if (e == std::string_view::npos) error("text without its closing quote");
      tok_ = {Token::String, std::string(src_.substr(pos_ + 1, e - pos_ - 1))};
      pos_ = e + 1;
      return;
    }
    if (ch == '.') {
      std::size_t e = src_.find('.', pos_ + 1);
      if (e != std::string_view::npos) {
        std::string word = upper_ascii(std::string(src_.substr(pos_, e - pos_ + 1)));
        if (word == ".AND." || word == ".OR." || word == ".NOT." || word == ".T." || word == ".F." || word == ".Y." ||
            word == ".N.") {
          tok_ = {Token::Sym, word};
          pos_ = e + 1;
          return;
        }
      }
      error("unexpected \".\"");
    }
    static const char* const kTwo[] = {"->", "==", "!=", "<>", "<=", ">=", ":="};
    for (const char* t : kTwo) {
      if (src_.compare(pos_, 2, t) == 0) {
        tok_ = {Token::Sym, t};
        pos_ += 2;
        return;
      }
    }
    if (std::strchr("+-*/%()=<>#!$,", ch) == nullptr) error(std::string("unexpected character \"") + ch + "\"");
    tok_ = {Token::Sym, std::string(1, ch)};
    ++pos_;
  }

  bool accept(const char* sym) {
    if (tok_.kind == Token::Sym && tok_.text == sym) {
      next();
      return true;
    }
    return false;
  }
  void expect(const char* sym) {
    if (!accept(sym)) error(std::string("expected \"") + sym + "\"");
  }

  NodePtr parse_or() {
    NodePtr l = parse_and();
    while (accept(".OR.")) l = std::make_unique<Binary>(Op::Or, std::move(l), parse_and());
    return l;
  }
  NodePtr parse_and() {
    NodePtr l = parse_not();
    while (accept(".AND.")) l = std::make_unique<Binary>(Op::And, std::move(l), parse_not());
    return l;
  }
  NodePtr parse_not() {
    if (accept(".NOT.") || accept("!")) return std::make_unique<Not>(parse_not());
    return parse_cmp();
  }
  NodePtr parse_cmp() {
    NodePtr l = parse_add();
    static const std::pair<const char*, Op> kOps[] = {{"==", Op::ExactEq}, {"=", Op::Eq},  {"!=", Op::Ne},
                                                      {"<>", Op::Ne},      {"#", Op::Ne},  {"<=", Op::Le},
                                                      {">=", Op::Ge},      {"<", Op::Lt},  {">", Op::Gt},
                                                      {"$", Op::Contains}};
    for (auto& [sym, op] : kOps) {
      if (accept(sym)) return std::make_unique<Binary>(op, std::move(l), parse_add());
    }
    return l;
  }
  NodePtr parse_add() {
    NodePtr l = parse_mul();
    for (;;) {
      if (accept("+")) {
        l = std::make_unique<Binary>(Op::Add, std::move(l), parse_mul());
      } else if (accept("-")) {
        l = std::make_unique<Binary>(Op::Sub, std::move(l), parse_mul());
      } else {
        return l;
      }
    }
  }
  NodePtr parse_mul() {
    NodePtr l = parse_unary();
    for (;;) {
      if (accept("*")) {
        l = std::make_unique<Binary>(Op::Mul, std::move(l), parse_unary());
      } else if (accept("/")) {
        l = std::make_unique<Binary>(Op::Div, std::move(l), parse_unary());
      } else if (accept("%")) {
        l = std::make_unique<Binary>(Op::Mod, std::move(l), parse_unary());
      } else {
        return l;
      }
    }
  }
  NodePtr parse_unary() {
    if (accept("-")) return std::make_unique<Negate>(parse_unary());
    if (accept("+")) return parse_unary();
    if (accept(".NOT.") || accept("!")) return std::make_unique<Not>(parse_unary());
    return parse_primary();
  }

  NodePtr field(const std::string& name) {
    int i = layout_.index_of(name);
    if (i < 0) error("unknown field " + name);
    const FieldDef& f = layout_.fields[static_cast<std::size_t>(i)];
    int off = layout_.offsets[static_cast<std::size_t>(i)];
    switch (f.type) {
      case 'C': return std::make_unique<TextField>(off, f.length + (f.decimals << 8));
      case 'M': case 'P': case 'W': case 'G':
        error("memo field " + name + " in an index key");
      case 'N': case 'F':
        return std::make_unique<OtherField>(static_cast<std::size_t>(i), true, f.length, f.decimals);
      case 'D': case 'L': case 'I': case 'B': case 'Y': case 'T': case '@': case '=': case '+': case '^':
        return std::make_unique<OtherField>(static_cast<std::size_t>(i), false, 0, 0);
      default:
        error("field " + name + " of type " + std::string(1, f.type) + " in an index key");
    }
  }

  static bool is_field_alias(const std::string& a) {
    return a == "FIELD" || a == "_FIELD" || a == "FIEL" || a == "_FIEL";
  }

  NodePtr parse_primary() {
    Token t = tok_;
    if (t.kind == Token::Number) {
      next();
      std::size_t dot = t.text.find('.');
      int dec = dot == std::string::npos ? 0 : static_cast<int>(t.text.size() - dot - 1);
      return std::make_unique<Literal>(Value::number(std::strtod(t.text.c_str(), nullptr), 0, dec));
    }
    if (t.kind == Token::String) {
      next();
      return std::make_unique<Literal>(Value(t.text));
    }
    if (t.kind == Token::Sym) {
      if (t.text == ".T." || t.text == ".Y.") {
        next();
        return std::make_unique<Literal>(Value(true));
      }
      if (t.text == ".F." || t.text == ".N.") {
        next();
        return std::make_unique<Literal>(Value(false));
      }
      if (accept("(")) {
        NodePtr n = parse_or();
        expect(")");
        return n;
      }
      error("unexpected \"" + t.text + "\"");
    }
    if (t.kind != Token::Ident) error("expression ends too early");
    next();
    if (accept("(")) {
      std::vector<NodePtr> args;
      if (!accept(")")) {
        do {
          args.push_back(parse_or());
        } while (accept(","));
        expect(")");
      }
      std::string err;
      NodePtr n = make_call(t.text, std::move(args), err);
      if (!n) error(err);
      return n;
    }
    if (accept("->")) {
      if (tok_.kind != Token::Ident) error("field name expected after \"->\"");
      std::string name = tok_.text;
      next();
      if (!is_field_alias(t.text) && t.text != alias_) error("reference to another work area " + t.text);
      return field(name);
    }
    return field(t.text);
  }

  std::string_view src_;
  std::size_t pos_ = 0;
  Token tok_;
  const RecordLayout& layout_;
  std::string alias_;
};

class Compiled : public CompiledExpr {
 public:
  Compiled(NodePtr root, const RecordLayout& layout) : root_(std::move(root)), layout_(layout) {}
  Value eval(const std::uint8_t* record, std::uint32_t recno) const override {
    return root_->eval(Context{&layout_, record, recno});
  }

 private:
  NodePtr root_;
  RecordLayout layout_;
};

}  // namespace
}  // namespace expr

std::unique_ptr<CompiledExpr> CompiledExpr::compile(std::string_view text, const RecordLayout& layout,
                                                    std::string_view alias) {
  try {
    expr::Parser p(text, layout, alias);
    return std::make_unique<expr::Compiled>(p.parse(), layout);
  } catch (const Error& e) {
    throw Error(ErrorKind::Expression, "", "expression \"" + std::string(text) + "\": " + e.what());
  }
}

}  // namespace xbase
