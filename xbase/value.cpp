// Typed access to values; a value of another type is a data-type error.
#include "xbase/value.h"

#include "xbase/error.h"

namespace xbase {

namespace {

// Gives checked access to the variant behind a value. Each accessor tests the type first and
// otherwise throws an error naming the wanted and the given type, so a mismatch surfaces as a
// data-type error and not as the variant's own exception. Equality compares the types before it
// uses these accessors.
const char* type_name(Value::Type t) {
  switch (t) {
    case Value::Type::Nil: return "nil";
    case Value::Type::Text: return "text";
    case Value::Type::Number: return "number";
    case Value::Type::Date: return "date";
    case Value::Type::Logical: return "logical";
    case Value::Type::Timestamp: return "timestamp";
  }
  return "?";
}

[[noreturn]] void wrong(Value::Type want, Value::Type have) {
  throw Error(ErrorKind::DataType, "",
              std::string("data type error: ") + type_name(want) + " expected, " + type_name(have) + " given");
}

}  // namespace

// The reference points into this value and ends with it or with the next assignment to it.
const std::string& Value::text() const {
  if (!is_text()) wrong(Type::Text, type());
  return std::get<std::string>(v_);
}

double Value::num() const { return number().value; }

const xbase::Number& Value::number() const {
  if (!is_number()) wrong(Type::Number, type());
  return std::get<xbase::Number>(v_);
}

xbase::Date Value::date() const {
  if (!is_date()) wrong(Type::Date, type());
  return std::get<xbase::Date>(v_);
}

bool Value::logical() const {
  if (!is_logical()) wrong(Type::Logical, type());
  return std::get<bool>(v_);
}

xbase::Timestamp Value::timestamp() const {
  if (!is_timestamp()) wrong(Type::Timestamp, type());
  return std::get<xbase::Timestamp>(v_);
}

// Equal when of the same type and value; numbers compare by value only.
bool operator==(const Value& a, const Value& b) {
  // Values of different types are unequal, not an error; past this test the accessors below cannot
  // throw.
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Value::Type::Nil: return true;
    case Value::Type::Text: return a.text() == b.text();
    // Width and decimals are left out: 5 from a field of width 10 equals a computed 5. The doubles
    // are compared exactly, without tolerance.
    case Value::Type::Number: return a.num() == b.num();
    case Value::Type::Date: return a.date() == b.date();
    case Value::Type::Logical: return a.logical() == b.logical();
    case Value::Type::Timestamp: return a.timestamp() == b.timestamp();
  }
  return false;
}

}  // namespace xbase
