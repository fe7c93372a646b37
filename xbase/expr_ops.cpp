// Literals, field references and operators of expression trees: types are
// checked on evaluation, and a mismatch is an expression error.
#include "xbase/expr_ops.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "xbase/number_text.h"

namespace xbase::expr {

// Evaluates literals, fields and operators against one record: an operator node owns its operands,
// evaluates them with the same Context, checks the types of their Values and combines them.
// Evaluation changes nothing in a node, so one tree serves many records in turn. Beside eval runs
// text_into, which writes bytes straight to the caller's buffer and returns the whole length even
// when that exceeds the room. Node classes override it, or number, where they can avoid building a
// Value; the base versions fall back on eval.
int copy_text(const std::string& s, char* out, int room) {
  std::memcpy(out, s.data(), std::min(s.size(), static_cast<std::size_t>(room)));
  return static_cast<int>(s.size());
}

// A result that is not text gives -1 and leaves the buffer untouched; Binary::text_into relies on
// the -1 to recognise operands it cannot join.
int Node::text_into(const Context& c, char* out, int room) const {
  Value v = eval(c);
  return v.is_text() ? copy_text(v.text(), out, room) : -1;
}

bool Node::number(const Context& c, double& out) const {
  Value v = eval(c);
  if (!v.is_number()) return false;
  out = v.num();
  return true;
}

namespace {

class Literal : public Node {
 public:
  explicit Literal(Value v) : v_(std::move(v)) {}
  Value eval(const Context&) const override { return v_; }
  int text_into(const Context&, char* out, int room) const override {
    return v_.is_text() ? copy_text(v_.text(), out, room) : -1;
  }
  // The pointer leads to the node's own member, so it is valid only while the node lives.
  const Value* literal() const override { return &v_; }

 private:
  Value v_;
};

// Trailing blanks stay in the value, so its length is the same for each record. Index::add_tag
// depends on this when it takes a key length from a blank record.
class TextField : public Node {
 public:
  TextField(int offset, int length) : offset_(offset), length_(length) {}
  Value eval(const Context& c) const override {
    return Value(std::string(reinterpret_cast<const char*>(c.record + offset_), static_cast<std::size_t>(length_)));
  }
  int text_into(const Context& c, char* out, int room) const override {
    // The copy stops at the room given, but the return value is still the full field length, so a
    // caller can tell that the text was cut.
    std::memcpy(out, c.record + offset_, static_cast<std::size_t>(std::min(length_, room)));
    return length_;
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
    // The decoded number is rebuilt to carry the field's width and decimals along; a value that is
    // not a number passes on as decoded.
    if (numeric_text_ && v.is_number()) return Value::number(v.num(), width_, decimals_);
    return v;
  }
  // A numeric field's text read straight from the record, as decode_field reads it.
  bool number(const Context& c, double& out) const override {
    // Only a field held as digits can be parsed from its bytes. The others are decoded through
    // eval, which also gives the false for a result that is no number.
    if (!numeric_text_) return Node::number(c, out);
    const std::string_view t = numeric_field_text(c);
    out = parse_number_text(t.data(), t.size());
    return true;
  }
  // The view points into the record buffer and is no copy, so it must not outlive that buffer or a
  // change to it.
  std::string_view numeric_field_text(const Context& c) const override {
    if (!numeric_text_) return {};
    return {reinterpret_cast<const char*>(c.record + c.layout->offsets[index_]),
            static_cast<std::size_t>(c.layout->fields[index_].length)};
  }
  int field_index() const override { return static_cast<int>(index_); }

 private:
  std::size_t index_;
  bool numeric_text_;
  int width_, decimals_;
};

// Compares bytes over the shared length first, then lengths. Without `exact` a left text that
// begins with the right one counts as equal: "ABC" against "AB" gives 0, while "AB" against "ABC"
// gives -1, so swapping the operands can change the result.
int text_compare(const std::string& a, const std::string& b, bool exact) {
  std::size_t n = std::min(a.size(), b.size());
  int c = std::memcmp(a.data(), b.data(), n);
  if (c != 0) return c < 0 ? -1 : 1;
  if (a.size() == b.size()) return 0;
  if (!exact && b.size() < a.size()) return 0;  // the left text begins with the right one
  return a.size() < b.size() ? -1 : 1;
}

class Binary : public Node {
 public:
  Binary(Op op, NodePtr l, NodePtr r) : op_(op), l_(std::move(l)), r_(std::move(r)) {}
  Value eval(const Context& c) const override {
    // These two are settled before the common evaluation of both sides below. When the left side
    // decides, a type error in the right side therefore goes unraised.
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
        // Dates move by whole days: the cast drops the fraction, so adding 1.9 moves the date by
        // one day.
        if (a.is_date() && b.is_number()) return Value(Date{a.date().jdn + static_cast<std::int32_t>(b.num())});
        if (a.is_number() && b.is_date()) return Value(Date{b.date().jdn + static_cast<std::int32_t>(a.num())});
        fail("\"+\" on values of mismatched types");
      case Op::Sub:
        if (a.is_text() && b.is_text()) {
          // The left text's trailing blanks move to the end of the result: "AB  " minus "CD" gives
          // "ABCD  ", as long as "+" would make it. Key lengths thus stay independent of the
          // content.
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
        // A zero divisor gives 0 for both division and remainder, not an error or an infinity.
        if (y == 0) return Value(0.0);
        if (op_ == Op::Div) return Value(x / y);
        // The remainder takes the sign of the left operand: -7 and 3 give -1.
        return Value(std::fmod(x, y));
      }
      case Op::Contains:
        if (!a.is_text() || !b.is_text()) fail("\"$\" on values that are not texts");
        // The left text is looked for inside the right one; an empty left text is found in any
        // text.
        return Value(b.text().find(a.text()) != std::string::npos);
      default:
        break;
    }
    // Only == compares texts exactly. The other comparisons share the prefix rule of text_compare,
    // so "ABC" = "AB" is true and "ABC" > "AB" is false.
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
  // Texts joined by "+" are written one after the other; any other result
  // goes through eval (which also raises the errors).
  int text_into(const Context& c, char* out, int room) const override {
    if (op_ != Op::Add) return Node::text_into(c, out, room);
    const int a = l_->text_into(c, out, room);
    // A -1 from either side restarts the whole node through eval, overwriting bytes already
    // written. That covers a date plus a number as well as real type errors.
    if (a < 0) return Node::text_into(c, out, room);
    // Capping at the room keeps the right side's pointer inside the buffer and its room at zero or
    // more: with room 5 and a left text of 8, the right side writes nothing but its length still
    // counts.
    const int used = std::min(a, room);
    const int b = r_->text_into(c, out + used, room - used);
    if (b < 0) return Node::text_into(c, out, room);
    return a + b;
  }

 private:
  static int sign(double d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }
  static int compare(const Value& a, const Value& b, bool exact) {
    if (a.is_text() && b.is_text()) return text_compare(a.text(), b.text(), exact);
    if (a.is_number() && b.is_number()) return sign(a.num() - b.num());
    // The days are subtracted as doubles, so the difference cannot overflow an integer.
    if (a.is_date() && b.is_date()) return sign(static_cast<double>(a.date().jdn) - b.date().jdn);
    if (a.is_logical() && b.is_logical()) return static_cast<int>(a.logical()) - static_cast<int>(b.logical());
    if (a.is_timestamp() && b.is_timestamp()) {
      auto ta = a.timestamp(), tb = b.timestamp();
      // The day decides first; milliseconds matter only within the same day.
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
    // Width and decimals are carried over, since a plain Value of the negated number would lose
    // the operand's layout.
    return Value::number(-v.num(), v.number().width, v.number().decimals);
  }

 private:
  NodePtr n_;
};

}  // namespace

NodePtr make_literal(Value v) { return std::make_unique<Literal>(std::move(v)); }

NodePtr make_text_field(int offset, int length) { return std::make_unique<TextField>(offset, length); }

NodePtr make_field(std::size_t index, bool numeric_text, int width, int decimals) {
  return std::make_unique<OtherField>(index, numeric_text, width, decimals);
}

// Ownership of both operands passes to the new node. Neither may be null, because evaluation calls
// them without a check.
NodePtr make_binary(Op op, NodePtr left, NodePtr right) {
  return std::make_unique<Binary>(op, std::move(left), std::move(right));
}

NodePtr make_not(NodePtr operand) { return std::make_unique<Not>(std::move(operand)); }

NodePtr make_negate(NodePtr operand) { return std::make_unique<Negate>(std::move(operand)); }

}  // namespace xbase::expr
