// Values as the table engine reads and writes them: texts (single-byte, never
// translated), numbers (with the width and decimals of the field they came
// from), dates, logicals and timestamps, plus Nil.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace xbase {

// A calendar date as a Julian day number; 0 is the empty date.
struct Date {
  std::int32_t jdn = 0;
  bool empty() const { return jdn == 0; }
  static Date from_ymd(int year, int month, int day);  // invalid -> empty
  void to_ymd(int& year, int& month, int& day) const;  // empty -> 0, 0, 0
  std::string dtos() const;                             // "YYYYMMDD", empty -> 8 blanks
  friend bool operator==(Date a, Date b) { return a.jdn == b.jdn; }
  friend auto operator<=>(Date a, Date b) { return a.jdn <=> b.jdn; }
};

// A date with a time of day: Julian day number and milliseconds since midnight.
struct Timestamp {
  std::int32_t jdn = 0;
  std::int32_t ms = 0;
  bool empty() const { return jdn == 0 && ms == 0; }
  friend bool operator==(Timestamp a, Timestamp b) { return a.jdn == b.jdn && a.ms == b.ms; }
};

// A number with the layout of its source: width 0 means "computed, no field".
struct Number {
  double value = 0;
  int width = 0;
  int decimals = 0;
};

class Value {
 public:
  enum class Type { Nil, Text, Number, Date, Logical, Timestamp };

  Value() = default;
  Value(std::string s) : v_(std::move(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(double d) : v_(xbase::Number{d, 0, 0}) {}
  Value(int i) : v_(xbase::Number{static_cast<double>(i), 0, 0}) {}
  Value(xbase::Number n) : v_(n) {}
  Value(xbase::Date d) : v_(d) {}
  Value(bool b) : v_(b) {}
  Value(xbase::Timestamp t) : v_(t) {}
  static Value number(double d, int width, int decimals) { return Value(xbase::Number{d, width, decimals}); }

  Type type() const { return static_cast<Type>(v_.index()); }
  bool is_nil() const { return type() == Type::Nil; }
  bool is_text() const { return type() == Type::Text; }
  bool is_number() const { return type() == Type::Number; }
  bool is_date() const { return type() == Type::Date; }
  bool is_logical() const { return type() == Type::Logical; }
  bool is_timestamp() const { return type() == Type::Timestamp; }

  // Accessors; the wrong type raises xbase::Error (a data-type error).
  const std::string& text() const;
  double num() const;
  const xbase::Number& number() const;
  xbase::Date date() const;
  bool logical() const;
  xbase::Timestamp timestamp() const;

  friend bool operator==(const Value& a, const Value& b);

 private:
  std::variant<std::monostate, std::string, xbase::Number, xbase::Date, bool, xbase::Timestamp> v_;
};

}  // namespace xbase
