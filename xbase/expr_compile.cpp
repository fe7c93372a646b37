// Compiling key and FOR expression texts into trees evaluated on record
// buffers: a recursive-descent parser over the tokens, from .OR. down to
// literals, field references (this work area's only) and function calls.
#include <cstdlib>
#include <memory>

#include "xbase/ascii.h"
#include "xbase/error.h"
#include "xbase/expr_node.h"
#include "xbase/expr_ops.h"
#include "xbase/expr_tokens.h"
#include "xbase/index.h"

namespace xbase {

namespace expr {
namespace {

// Turns the text of a key or FOR expression into a node tree and wraps it for evaluation against
// record buffers. CompiledExpr::compile runs a Parser over the text and hands the tree to
// Compiled. Each grammar level calls the next tighter one for its operands, from .OR. through
// .AND., .NOT., comparison, sums and products to unary signs and primaries, and parentheses start
// again at the top. The levels share one tokenizer that moves forward only, so a Parser serves for
// a single parse.
class Parser {
 public:
  Parser(std::string_view src, const RecordLayout& layout, std::string_view alias)
      : lex_(src), layout_(layout), alias_(upper_ascii(std::string(alias))) {}

  NodePtr parse() {
    NodePtr n = parse_or();
    // Text left over after a complete expression is an error: in "A B" the parser stops after A
    // and reports B.
    if (tok().kind != Token::End) error("unexpected \"" + tok().text + "\"");
    return n;
  }

 private:
  [[noreturn]] void error(const std::string& what) { fail(what); }
  const Token& tok() const { return lex_.token(); }
  void next() { lex_.next(); }

  // Moves on only when the symbol matches, so callers can try several symbols in turn against the
  // same token.
  bool accept(const char* sym) {
    if (tok().kind == Token::Sym && tok().text == sym) {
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
    while (accept(".OR.")) l = make_binary(Op::Or, std::move(l), parse_and());
    return l;
  }
  NodePtr parse_and() {
    NodePtr l = parse_not();
    while (accept(".AND.")) l = make_binary(Op::And, std::move(l), parse_not());
    return l;
  }
  NodePtr parse_not() {
    // At this level the negation covers a whole comparison: .NOT. A = B means .NOT. (A = B). The
    // one in parse_unary covers just the operand that follows it.
    if (accept(".NOT.") || accept("!")) return make_not(parse_not());
    return parse_cmp();
  }
  NodePtr parse_cmp() {
    NodePtr l = parse_add();
    static const std::pair<const char*, Op> kOps[] = {{"==", Op::ExactEq}, {"=", Op::Eq},  {"!=", Op::Ne},
                                                      {"<>", Op::Ne},      {"#", Op::Ne},  {"<=", Op::Le},
                                                      {">=", Op::Ge},      {"<", Op::Lt},  {">", Op::Gt},
                                                      {"$", Op::Contains}};
    // The whole token is compared, so "<" cannot match the start of "<=". At most one comparison
    // is taken here: in A = B = C the second "=" is left over and ends in an error.
    for (auto& [sym, op] : kOps) {
      if (accept(sym)) return make_binary(op, std::move(l), parse_add());
    }
    return l;
  }
  NodePtr parse_add() {
    NodePtr l = parse_mul();
    for (;;) {
      if (accept("+")) {
        // The tree built so far becomes the left operand, so 10 - 3 - 2 groups as (10 - 3) - 2 and
        // gives 5.
        l = make_binary(Op::Add, std::move(l), parse_mul());
      } else if (accept("-")) {
        l = make_binary(Op::Sub, std::move(l), parse_mul());
      } else {
        return l;
      }
    }
  }
  NodePtr parse_mul() {
    NodePtr l = parse_unary();
    for (;;) {
      if (accept("*")) {
        l = make_binary(Op::Mul, std::move(l), parse_unary());
      } else if (accept("/")) {
        l = make_binary(Op::Div, std::move(l), parse_unary());
      } else if (accept("%")) {
        l = make_binary(Op::Mod, std::move(l), parse_unary());
      } else {
        return l;
      }
    }
  }
  NodePtr parse_unary() {
    // The sign binds tighter than the product operators, so -A * B is (-A) * B.
    if (accept("-")) return make_negate(parse_unary());
    if (accept("+")) return parse_unary();
    if (accept(".NOT.") || accept("!")) return make_not(parse_unary());
    return parse_primary();
  }

  NodePtr field(const std::string& name) {
    int i = layout_.index_of(name);
    if (i < 0) error("unknown field " + name);
    const FieldDef& f = layout_.fields[static_cast<std::size_t>(i)];
    int off = layout_.offsets[static_cast<std::size_t>(i)];
    switch (f.type) {
      // A long character field keeps the high byte of its length in the decimals: length 44 with
      // decimals 1 is 44 + 256 = 300 bytes.
      case 'C': return make_text_field(off, f.length + (f.decimals << 8));
      case 'M': case 'P': case 'W': case 'G':
        // error() does not return, so control cannot fall into the numeric case below.
        error("memo field " + name + " in an index key");
      case 'N': case 'F':
        return make_field(static_cast<std::size_t>(i), true, f.length, f.decimals);
      case 'D': case 'L': case 'I': case 'B': case 'Y': case 'T': case '@': case '=': case '+': case '^':
        return make_field(static_cast<std::size_t>(i), false, 0, 0);
      default:
        error("field " + name + " of type " + std::string(1, f.type) + " in an index key");
    }
  }

  static bool is_field_alias(const std::string& a) {
    return a == "FIELD" || a == "_FIELD" || a == "FIEL" || a == "_FIEL";
  }

  NodePtr parse_primary() {
    // A copy, because next() moves the tokenizer on while the text is still needed below.
    Token t = tok();
    if (t.kind == Token::Number) {
      next();
      std::size_t dot = t.text.find('.');
      // The digits after the point are kept as the number's decimals: "1.50" gives 4 - 1 - 1 = 2.
      int dec = dot == std::string::npos ? 0 : static_cast<int>(t.text.size() - dot - 1);
      return make_literal(Value::number(std::strtod(t.text.c_str(), nullptr), 0, dec));
    }
    if (t.kind == Token::String) {
      next();
      return make_literal(Value(t.text));
    }
    if (t.kind == Token::Sym) {
      if (t.text == ".T." || t.text == ".Y.") {
        next();
        return make_literal(Value(true));
      }
      if (t.text == ".F." || t.text == ".N.") {
        next();
        return make_literal(Value(false));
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
    // An opening parenthesis is what makes a name a function call; without one the name is an
    // alias or a field.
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
      // make_call reports an unknown name or a wrong argument count as a null node with a message,
      // which becomes an exception here.
      if (!n) error(err);
      return n;
    }
    if (accept("->")) {
      if (tok().kind != Token::Ident) error("field name expected after \"->\"");
      std::string name = tok().text;
      next();
      // alias_ is held in upper case and compared exactly, so the token's text must be in upper
      // case to match.
      if (!is_field_alias(t.text) && t.text != alias_) error("reference to another work area " + t.text);
      return field(name);
    }
    return field(t.text);
  }

  Tokenizer lex_;
  const RecordLayout& layout_;
  std::string alias_;
};

class Compiled : public CompiledExpr {
 public:
  Compiled(NodePtr root, const RecordLayout& layout) : root_(std::move(root)), layout_(layout) {}
  Value eval(const std::uint8_t* record, std::uint32_t recno) const override {
    return root_->eval(Context{&layout_, record, recno});
  }
  int text_into(const std::uint8_t* record, std::uint32_t recno, char* out, int room) const override {
    return root_->text_into(Context{&layout_, record, recno}, out, room);
  }
  int field_index() const override { return root_->field_index(); }

 private:
  NodePtr root_;
  // An own copy, since evaluation hands out its address and the caller's layout may not live as
  // long as the compiled expression. The Parser just borrows the layout.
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
