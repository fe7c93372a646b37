// The functions key and FOR expressions may call.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "xbase/ascii.h"
#include "xbase/error.h"
#include "xbase/expr_node.h"
#include "xbase/expr_str.h"

namespace xbase::expr {

// Implements the functions of key and FOR expressions and builds the tree nodes that call them.
// make_call checks the name and argument count while compiling, then chooses a node: a general
// Call that evaluates its arguments and passes them to a table function, or a special node for STR
// with literal widths, IIF, DELETED and RECNO. The table functions index their arguments without
// checking the count, relying on make_call. Bad calls come back as a message with a null node,
// while wrong argument types throw through fail during evaluation.
void fail(const std::string& what) { throw Error(ErrorKind::Expression, "", what); }

namespace {

std::string lower(std::string s) {
  for (char& ch : s)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return s;
}
// Used for EMPTY alone; the trim functions strip nothing but spaces. A text holding one tab is
// therefore empty, yet RTRIM leaves it as it is.
bool blank_char(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; }
std::string rtrim(const std::string& s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}
std::string ltrim(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return s.substr(i);
}

long as_int(const Value& v, const char* fn) {
  if (!v.is_number()) fail(std::string(fn) + ": argument is not a number");
  // The cast drops the fraction toward zero: 2.9 becomes 2 and -2.9 becomes -2.
  return static_cast<long>(v.num());
}
// The result refers to the text inside the argument, so it must not outlive that Value.
const std::string& as_text(const Value& v, const char* fn) {
  if (!v.is_text()) fail(std::string(fn) + ": argument is not a text");
  return v.text();
}

std::string timestamp_text(Timestamp t) {
  // As many characters as a filled timestamp takes, so keys built from it keep one length.
  if (t.empty()) return std::string(17, '0');
  int y, m, d;
  Date{t.jdn}.to_ymd(y, m, d);
  int ms = t.ms;
  char buf[32];
  // The milliseconds of the day are split into hours, minutes, seconds and rest: 45296789 gives
  // 12, 34, 56 and 789, written as 123456789 after the date.
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d%03d", y, m, d, ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                ms % 1000);
  return buf;
}

bool is_empty(const Value& v) {
  switch (v.type()) {
    case Value::Type::Nil: return true;
    case Value::Type::Text: return std::all_of(v.text().begin(), v.text().end(), blank_char);
    case Value::Type::Number: return v.num() == 0;
    case Value::Type::Date: return v.date().empty();
    case Value::Type::Logical: return !v.logical();
    case Value::Type::Timestamp: return v.timestamp().empty();
  }
  return true;
}

// Number width for STR without width: the field's, else 10 (plus decimals).
void default_layout(const Value& v, int& width, int& decimals) {
  const Number& n = v.number();
  // A width of 0 means the number has no layout of its own, as with literals and the result of
  // VAL.
  if (n.width > 0) {
    width = n.width;
    decimals = n.decimals;
  } else {
    width = 10;
    decimals = n.decimals;
    // Room for the point and the decimals: a number with 2 decimals gets 10 + 2 + 1 = 13
    // characters.
    if (decimals > 0) width += decimals + 1;
  }
}

using Fn = Value (*)(const std::vector<Value>&);

// The width and decimals STR and STRZERO render their number with: the
// arguments given, else the number's own layout.
void number_layout(const std::vector<Value>& a, const char* fn, int& width, int& dec) {
  if (!a[0].is_number()) fail(std::string(fn) + ": argument is not a number");
  default_layout(a[0], width, dec);
  if (a.size() > 1) {
    width = static_cast<int>(as_int(a[1], fn));
    // A width given without decimals means none, even when the number has its own: STR(N, 8) on a
    // field with 2 decimals shows a whole number.
    dec = a.size() > 2 ? static_cast<int>(as_int(a[2], fn)) : 0;
  }
}

Value f_str(const std::vector<Value>& a) {
  int width, dec;
  number_layout(a, "STR", width, dec);
  return Value(format_str(a[0].num(), width, dec));
}
Value f_strzero(const std::vector<Value>& a) {
  int width, dec;
  number_layout(a, "STRZERO", width, dec);
  return Value(format_strzero(a[0].num(), width, dec));
}
Value f_dtos(const std::vector<Value>& a) {
  // A timestamp is accepted too and gives the text of its day, without the time.
  if (a[0].is_timestamp()) return Value(Date{a[0].timestamp().jdn}.dtos());
  if (!a[0].is_date()) fail("DTOS: argument is not a date");
  return Value(a[0].date().dtos());
}
Value f_dtoc(const std::vector<Value>& a) {
  if (!a[0].is_date()) fail("DTOC: argument is not a date");
  if (a[0].date().empty()) return Value("  /  /  ");
  int y, m, d;
  a[0].date().to_ymd(y, m, d);
  char buf[16];
  // Month, day and two-digit year, so 2024-03-09 becomes 03/09/24. This text does not sort by
  // date; DTOS does.
  std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", m % 100, d % 100, y % 100);
  return Value(buf);
}
Value f_ttos(const std::vector<Value>& a) {
  // A date counts as midnight of its day.
  if (a[0].is_date()) return Value(timestamp_text(Timestamp{a[0].date().jdn, 0}));
  if (!a[0].is_timestamp()) fail("TTOS: argument is not a timestamp");
  return Value(timestamp_text(a[0].timestamp()));
}
Value f_upper(const std::vector<Value>& a) { return Value(upper_ascii(as_text(a[0], "UPPER"))); }
Value f_lower(const std::vector<Value>& a) { return Value(lower(as_text(a[0], "LOWER"))); }
Value f_substr(const std::vector<Value>& a) {
  const std::string& s = as_text(a[0], "SUBSTR");
  long len = static_cast<long>(s.size());
  long start = as_int(a[1], "SUBSTR");
  if (start < 0) {
    // A negative start counts from the end: with 5 characters, -2 becomes 5 - 2 + 1 = 4, the last
    // but one. Starts before the text are moved to 1.
    start = len + start + 1;
    if (start < 1) start = 1;
  } else if (start == 0) {
    start = 1;
  }
  // Must come before substr below, which throws for a position beyond the end. A count that is too
  // large needs no check because substr cuts it off.
  if (start > len) return Value("");
  long count = a.size() > 2 ? as_int(a[2], "SUBSTR") : len - start + 1;
  if (count <= 0) return Value("");
  return Value(s.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(count)));
}
Value f_left(const std::vector<Value>& a) {
  const std::string& s = as_text(a[0], "LEFT");
  long n = as_int(a[1], "LEFT");
  if (n <= 0) return Value("");
  return Value(s.substr(0, static_cast<std::size_t>(n)));
}
Value f_right(const std::vector<Value>& a) {
  const std::string& s = as_text(a[0], "RIGHT");
  long n = as_int(a[1], "RIGHT");
  if (n <= 0) return Value("");
  // Without this, the subtraction below would wrap around for a count larger than the text.
  if (static_cast<std::size_t>(n) >= s.size()) return Value(s);
  return Value(s.substr(s.size() - static_cast<std::size_t>(n)));
}
std::string pad_source(const Value& v) {
  if (v.is_text()) return v.text();
  if (v.is_number()) {
    int w, d;
    default_layout(v, w, d);
    // The leading blanks of the STR form are dropped so that the pad character can take their
    // place: PADL(42, 5, "0") gives "00042".
    return ltrim(format_str(v.num(), w, d));
  }
  if (v.is_date()) return v.date().dtos();
  fail("PAD: argument of an unsupported type");
}
std::string pad_char(const std::vector<Value>& a) {
  // Just the first character of the third argument counts; a missing, empty or non-text one means
  // a space.
  if (a.size() > 2 && a[2].is_text() && !a[2].text().empty()) return a[2].text().substr(0, 1);
  return " ";
}
Value f_padl(const std::vector<Value>& a) {
  std::string s = pad_source(a[0]);
  long n = as_int(a[1], "PADL");
  if (n <= 0) return Value("");
  auto w = static_cast<std::size_t>(n);
  // A text that is too long keeps its start, on the left-padding side as well: PADL("ABCDE", 3) is
  // "ABC".
  if (s.size() >= w) return Value(s.substr(0, w));
  return Value(std::string(w - s.size(), pad_char(a)[0]) + s);
}
Value f_padr(const std::vector<Value>& a) {
  std::string s = pad_source(a[0]);
  long n = as_int(a[1], "PADR");
  if (n <= 0) return Value("");
  auto w = static_cast<std::size_t>(n);
  if (s.size() >= w) return Value(s.substr(0, w));
  return Value(s + std::string(w - s.size(), pad_char(a)[0]));
}
Value f_alltrim(const std::vector<Value>& a) { return Value(ltrim(rtrim(as_text(a[0], "ALLTRIM")))); }
Value f_ltrim(const std::vector<Value>& a) { return Value(ltrim(as_text(a[0], "LTRIM"))); }
Value f_rtrim(const std::vector<Value>& a) { return Value(rtrim(as_text(a[0], "RTRIM"))); }
Value f_iif(const std::vector<Value>& a) {
  if (!a[0].is_logical()) fail("IIF: condition is not logical");
  return a[0].logical() ? a[1] : a[2];
}
Value f_descend(const std::vector<Value>& a) {
  const Value& v = a[0];
  if (v.is_text()) {
    std::string s = v.text();
    // Subtracting from 256 reverses the order of nonzero bytes: 65 becomes 191 and 66 becomes 190.
    // Applying it twice restores the text, and byte 0 stays 0.
    for (char& ch : s) ch = static_cast<char>((256 - static_cast<unsigned char>(ch)) & 0xFF);
    return Value(s);
  }
  if (v.is_number()) return Value::number(-v.num(), v.number().width, v.number().decimals);
  // The result is a number, not a date, and it falls as the date rises: day 2451545 gives 2780263,
  // the next day 2780262.
  if (v.is_date()) return Value(5231808.0 - v.date().jdn);
  if (v.is_logical()) return Value(!v.logical());
  fail("DESCEND: argument of an unsupported type");
}
Value f_val(const std::vector<Value>& a) {
  const std::string& s = as_text(a[0], "VAL");
  int dec = 0;
  // parse_val also reports the decimals, which travel with the number so that a later STR without
  // a width shows them.
  double v = parse_val(s, dec);
  return Value::number(v, 0, dec);
}
Value f_empty(const std::vector<Value>& a) { return Value(is_empty(a[0])); }
Value f_len(const std::vector<Value>& a) { return Value(static_cast<int>(as_text(a[0], "LEN").size())); }

struct FnInfo {
  const char* name;
  Fn fn;
  int min_args;
  int max_args;
};

// Both argument limits are inclusive. The minimum must cover each argument the function reads
// without looking at the size, and names are matched exactly, in upper case.
const FnInfo kFunctions[] = {
    {"STR", f_str, 1, 3},       {"STRZERO", f_strzero, 1, 3}, {"DTOS", f_dtos, 1, 1},     {"DTOC", f_dtoc, 1, 1},
    {"TTOS", f_ttos, 1, 1},     {"HB_TTOS", f_ttos, 1, 1},    {"UPPER", f_upper, 1, 1},   {"LOWER", f_lower, 1, 1},
    {"SUBSTR", f_substr, 2, 3}, {"LEFT", f_left, 2, 2},       {"RIGHT", f_right, 2, 2},   {"PADL", f_padl, 2, 3},
    {"PADR", f_padr, 2, 3},     {"ALLTRIM", f_alltrim, 1, 1}, {"LTRIM", f_ltrim, 1, 1},   {"RTRIM", f_rtrim, 1, 1},
    {"TRIM", f_rtrim, 1, 1},    {"IIF", f_iif, 3, 3},         {"IF", f_iif, 3, 3},        {"DESCEND", f_descend, 1, 1},
    {"VAL", f_val, 1, 1},       {"EMPTY", f_empty, 1, 1},     {"LEN", f_len, 1, 1},
};

class Call : public Node {
 public:
  Call(Fn fn, std::vector<NodePtr> args) : fn_(fn), args_(std::move(args)) {}
  Value eval(const Context& c) const override {
    std::vector<Value> vals;
    vals.reserve(args_.size());
    // All arguments are evaluated before the function runs, so an error in one of them ends the
    // call.
    for (const NodePtr& a : args_) vals.push_back(a->eval(c));
    return fn_(vals);
  }

 private:
  Fn fn_;
  std::vector<NodePtr> args_;
};

// STR with a literal width (and decimals): the number goes straight into the
// key text, without Values in between.
class StrCall : public Node {
 public:
  StrCall(NodePtr arg, int width, int decimals) : arg_(std::move(arg)), width_(width), decimals_(decimals) {}
  Value eval(const Context& c) const override { return Value(format_str(value(c), width_, decimals_)); }
  int text_into(const Context& c, char* out, int room) const override {
    const int w = str_width(width_);
    // A whole number as a numeric field holds it in the usual form (blanks,
    // a sign, digits without leading zeros) is already STR's digits.
    if (decimals_ <= 0 && w <= room) {
      // Copies the field's digits right-aligned instead of converting them to a double and back.
      // With width 8, a field holding "   42" gives 6 blanks and "42". Anything that does not fit
      // this form or the width goes to the formatter below.
      const std::string_view t = arg_->numeric_field_text(c);
      const std::size_t digits = plain_integer(t);
      if (digits != 0 && digits <= static_cast<std::size_t>(w)) {
        std::memset(out, ' ', static_cast<std::size_t>(w) - digits);
        std::memcpy(out + w - digits, t.data() + t.size() - digits, digits);
        return w;
      }
    }
    const double v = value(c);
    // format_str_to is not told the buffer size, so it may run only when the full width fits;
    // otherwise the text is built separately and copied within the room.
    if (w > room) return copy_text(format_str(v, width_, decimals_), out, room);
    format_str_to(v, width_, decimals_, out);
    return w;
  }

 private:
  // The length of the text's number (sign included) when the text is blanks
  // then an optional minus and up to 13 digits, the first not 0 unless it is
  // the only one and unsigned; 0 otherwise.
  static std::size_t plain_integer(std::string_view t) {
    std::size_t i = 0;
    while (i < t.size() && t[i] == ' ') ++i;
    const std::size_t start = i;
    const bool minus = i < t.size() && t[i] == '-';
    if (minus) ++i;
    const std::size_t first = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    const std::size_t n = i - first;
    // "0", "42" and "-7" pass. "007", "-0", "12.5", a blank field and digits followed by blanks
    // give 0 and take the general path.
    if (i != t.size() || n == 0 || n > 13 || (t[first] == '0' && (n > 1 || minus))) return 0;
    return t.size() - start;
  }
  double value(const Context& c) const {
    double v;
    if (!arg_->number(c, v)) fail("STR: argument is not a number");
    return v;
  }
  NodePtr arg_;
  int width_, decimals_;
};

// IIF evaluates only the branch it takes.
class IifCall : public Node {
 public:
  explicit IifCall(std::vector<NodePtr> args) : args_(std::move(args)) {}
  Value eval(const Context& c) const override {
    Value cond = args_[0]->eval(c);
    if (!cond.is_logical()) fail("IIF: condition is not logical");
    // An error in the other branch therefore does not surface. Both positions exist because
    // make_call admits exactly three arguments.
    return args_[cond.logical() ? 1 : 2]->eval(c);
  }

 private:
  std::vector<NodePtr> args_;
};

class Deleted : public Node {
 public:
  // The first byte of the record is its deleted flag, an asterisk (0x2A) when deleted.
  Value eval(const Context& c) const override { return Value(c.record[0] == '*'); }
};
class Recno : public Node {
 public:
  // The number comes from the caller's context, as the record bytes do not hold it. A double
  // represents each 32-bit value exactly.
  Value eval(const Context& c) const override { return Value(static_cast<double>(c.recno)); }
};

}  // namespace

NodePtr make_call(const std::string& name, std::vector<NodePtr> args, std::string& error) {
  auto n = static_cast<int>(args.size());
  // These two need the record context, which table functions do not receive, so they are handled
  // ahead of the table.
  if (name == "DELETED" || name == "RECNO") {
    if (n != 0) {
      error = name + "() takes no arguments";
      return nullptr;
    }
    if (name == "DELETED") return std::make_unique<Deleted>();
    return std::make_unique<Recno>();
  }
  for (const FnInfo& f : kFunctions) {
    if (name != f.name) continue;
    if (n < f.min_args || n > f.max_args) {
      error = name + "() with " + std::to_string(n) + " arguments";
      return nullptr;
    }
    // IIF must not go through Call, which would evaluate both branches.
    if (name == "IIF" || name == "IF") return std::make_unique<IifCall>(std::move(args));
    if (name == "STR" && n > 1) {
      const Value* w = args[1]->literal();
      const Value* d = n > 2 ? args[2]->literal() : nullptr;
      // The layout can be fixed now only if the width, and the decimals when given, are literals.
      // STR(N, 5) gets 0 decimals, the same as in number_layout. Otherwise the general Call works
      // the layout out for each record.
      if (w && w->is_number() && (n == 2 || (d && d->is_number())))
        return std::make_unique<StrCall>(std::move(args[0]), static_cast<int>(static_cast<long>(w->num())),
                                         d ? static_cast<int>(static_cast<long>(d->num())) : 0);
    }
    return std::make_unique<Call>(f.fn, std::move(args));
  }
  error = "unknown function " + name + "()";
  return nullptr;
}

}  // namespace xbase::expr
