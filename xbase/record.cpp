// Field encodings of a DBF record.
#include "xbase/record.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "xbase/error.h"
#include "xbase/number_text.h"

namespace xbase {

namespace {

// Little-endian two's complement of `n` bytes, 1 to 8. The bytes FE FF give 0xFFFE; the top bit of
// the last byte is set, so the upper 48 bits are filled with ones and the result is -2. Eight
// bytes need no filling, and a shift by 64 would be undefined.
std::int64_t read_le_signed(const std::uint8_t* p, int n) {
  std::uint64_t v = 0;
  for (int k = n - 1; k >= 0; --k) v = (v << 8) | p[k];
  if (n < 8 && (p[n - 1] & 0x80)) v |= ~std::uint64_t{0} << (8 * n);
  return static_cast<std::int64_t>(v);
}

std::uint64_t read_le_unsigned(const std::uint8_t* p, int n) {
  std::uint64_t v = 0;
  for (int k = n - 1; k >= 0; --k) v = (v << 8) | p[k];
  return v;
}

// Stores the low `n` bytes and drops the rest, so callers check the range where it matters.
// Negative numbers passed as unsigned come out in two's complement, as read_le_signed() expects.
void write_le(std::uint8_t* p, int n, std::uint64_t v) {
  for (int k = 0; k < n; ++k) {
    p[k] = static_cast<std::uint8_t>(v & 0xFF);
    v >>= 8;
  }
}

double pow10(int d) {
  double r = 1;
  for (int k = 0; k < d; ++k) r *= 10;
  return r;
}

// Display width of an integer field as the engine reports its numbers.
int integer_width(int len) {
  switch (len) {
    case 1: return 4;
    case 2: return 6;
    case 3: return 8;
    case 4: return 11;
    default: return 20;
  }
}

// Reads eight digits as year, month and day: "20240315" gives 2024, 3, 15. A single other
// character, as in a blank field, gives the default Date instead of an error.
Date parse_dtos(const std::uint8_t* p) {
  int y = 0, m = 0, d = 0;
  for (int k = 0; k < 8; ++k)
    if (p[k] < '0' || p[k] > '9') return Date{};
  for (int k = 0; k < 4; ++k) y = y * 10 + (p[k] - '0');
  m = (p[4] - '0') * 10 + (p[5] - '0');
  d = (p[6] - '0') * 10 + (p[7] - '0');
  return Date::from_ymd(y, m, d);
}

// Also reports unusable field lengths and types that take no assignment, so `want` has to complete
// the sentence "field X takes ...". Since it never returns, callers need no value after it.
[[noreturn]] void type_error(const std::string& file, const FieldDef& f, const char* want) {
  throw Error(ErrorKind::DataType, file, "data type error: field " + f.name + " takes " + want);
}

[[noreturn]] void width_error(const std::string& file, const FieldDef& f, double v) {
  throw Error(ErrorKind::DataWidth, file,
              "data width error: " + std::to_string(v) + " does not fit field " + f.name);
}

}  // namespace

bool known_field_type(char t) {
  switch (t) {
    case 'C': case 'N': case 'F': case 'D': case 'L': case 'M': case 'P': case 'W': case 'G':
    case 'I': case 'B': case 'Y': case 'T': case '@': case '+': case '=': case '^': case '0':
    case 'Q': case 'V':
      return true;
    default:
      return false;
  }
}

bool is_memo_type(char t) { return t == 'M' || t == 'P' || t == 'W' || t == 'G'; }

// The flag bit alone is not enough: outside VFP-type tables it hides only a column of type '0',
// and other fields carrying it stay visible.
bool RecordLayout::hidden(std::size_t i) const {
  const FieldDef& f = fields[i];
  return (f.flags & 0x01) && (f.type == '0' || vfp);
}

// Folds only the letters a to z; other bytes must match exactly. The first match wins when names
// repeat, and the result indexes `fields` and `offsets` directly, as hidden entries are skipped
// but still counted.
int RecordLayout::index_of(std::string_view name) const {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (hidden(i) || fields[i].name.size() != name.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < name.size() && same; ++k) {
      char a = fields[i].name[k], b = name[k];
      if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
      if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
      same = a == b;
    }
    if (same) return static_cast<int>(i);
  }
  return -1;
}

// Starts from all zero bytes and puts blanks only where a field is stored as text. Binary forms,
// such as 4-byte memo numbers and 3- or 4-byte dates, keep their zeros.
std::vector<std::uint8_t> RecordLayout::blank_record() const {
  std::vector<std::uint8_t> rec(record_length, 0);
  if (rec.empty()) return rec;
  rec[0] = ' ';
  int null_bits = 0;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const FieldDef& f = fields[i];
    std::uint8_t* p = rec.data() + offsets[i];
    switch (f.type) {
      case 'C': case 'N': case 'F': case 'L':
        std::memset(p, ' ', f.length);
        break;
      case 'D':
        if (f.length == 8) std::memset(p, ' ', f.length);
        break;
      case 'M': case 'P': case 'W': case 'G':
        if (f.length == 10) std::memset(p, ' ', f.length);
        break;
      default:
        break;
    }
    // A variable-length field takes one bit and a nullable one takes another, so a field that is
    // both adds two.
    if (f.type == 'Q' || (vfp && f.type == 'V')) ++null_bits;
    if (f.flags & 0x02) ++null_bits;
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].type != '0') continue;
    std::uint8_t* p = rec.data() + offsets[i];
    // Sets the counted bits from the lowest up: 10 bits give the bytes FF 03. Bits that would lie
    // beyond the column's length are dropped.
    for (int b = 0; b < null_bits && b / 8 < fields[i].length; ++b) p[b / 8] |= static_cast<std::uint8_t>(1u << (b % 8));
  }
  return rec;
}

// The type letter picks the encoding and the length its variant. For most binary types an
// unsupported length gives a zero or default value rather than an error, so a table with odd
// descriptors can still be read.
Value decode_field(const RecordLayout& layout, std::size_t i, const std::uint8_t* record) {
  const FieldDef& f = layout.fields[i];
  const std::uint8_t* p = record + layout.offsets[i];
  const int len = f.length;
  switch (f.type) {
    // The whole field is returned, trailing blanks and binary bytes included; trimming is left to
    // the caller.
    case 'C': case 'Q': case 'V': case '0':
      return Value(std::string(reinterpret_cast<const char*>(p), len));
    case 'N': case 'F':
      return Value::number(parse_number_text(reinterpret_cast<const char*>(p), len), len, f.decimals);
    case 'D':
      if (len == 8) return Value(parse_dtos(p));
      if (len == 3 || len == 4) return Value(Date{static_cast<std::int32_t>(read_le_unsigned(p, len))});
      return Value(Date{});
    case 'L':
      // Anything else, a blank included, reads as false.
      return Value(p[0] == 'T' || p[0] == 't' || p[0] == 'Y' || p[0] == 'y');
    case 'M': case 'P': case 'W': case 'G': {
      if (len == 4) return Value::number(static_cast<double>(read_le_unsigned(p, 4)), 10, 0);
      return Value::number(parse_number_text(reinterpret_cast<const char*>(p), len), 10, 0);
    }
    case 'I': case '+': {
      if (len < 1 || len > 8) return Value::number(0, 10, 0);
      double v = static_cast<double>(read_le_signed(p, len));
      // Decimals are implied: a stored 12345 with two decimals is 123.45. The width then grows by
      // the point and the decimals, from 11 to 14 for a 4-byte field.
      if (f.decimals > 0) v /= pow10(f.decimals);
      return Value::number(v, integer_width(len) + (f.decimals > 0 ? f.decimals + 1 : 0), f.decimals);
    }
    case 'Y': {
      if (len != 8) return Value::number(0, 20, 4);
      // The stored integer counts ten-thousandths, so 123456 reads as 12.3456. Beyond 2^53 the
      // conversion to double may round it.
      double v = static_cast<double>(read_le_signed(p, 8)) / 10000.0;
      return Value::number(v, 20, 4);
    }
    case '^':
      return Value::number(static_cast<double>(read_le_unsigned(p, len < 8 ? len : 8)), 20, 0);
    case 'B': {
      if (len != 8) return Value::number(0, 20, f.decimals);
      double v;
      // Copied rather than read through a pointer cast, because a field may start at any byte of
      // the record.
      std::memcpy(&v, p, sizeof v);
      return Value::number(v, 20, f.decimals);
    }
    case 'T': case '@': case '=': {
      // The 4-byte form holds only the `ms` part, so the day is 0.
      if (len == 4) return Value(Timestamp{0, static_cast<std::int32_t>(read_le_signed(p, 4))});
      if (len != 8) return Value(Timestamp{});
      return Value(Timestamp{static_cast<std::int32_t>(read_le_signed(p, 4)),
                             static_cast<std::int32_t>(read_le_signed(p + 4, 4))});
    }
    default:
      return Value();
  }
}

// Type, length and range tests run before the first write to `p`, which is how an error leaves the
// record buffer unchanged.
void encode_field(const RecordLayout& layout, std::size_t i, const Value& v, std::uint8_t* record,
                  const std::string& file) {
  const FieldDef& f = layout.fields[i];
  std::uint8_t* p = record + layout.offsets[i];
  const int len = f.length;
  switch (f.type) {
    case 'C': {
      if (!v.is_text()) type_error(file, f, "text");
      const std::string& s = v.text();
      // Longer text is cut to the field's length in bytes without an error; shorter text is padded
      // with blanks.
      std::size_t n = std::min<std::size_t>(s.size(), len);
      std::memcpy(p, s.data(), n);
      std::memset(p + n, ' ', len - n);
      return;
    }
    case 'N': case 'F': {
      if (!v.is_number()) type_error(file, f, "a number");
      char text[256];
      // The text is built in a local buffer because format_number() fills its output with
      // asterisks when the value does not fit, and those must not reach the record. Infinities and
      // NaN end in the same width error.
      if (!format_number(v.num(), len, f.decimals, text)) width_error(file, f, v.num());
      std::memcpy(p, text, len);
      return;
    }
    case 'D': {
      Date d;
      if (v.is_date()) d = v.date();
      else if (v.is_timestamp()) d = Date{v.timestamp().jdn};
      else type_error(file, f, "a date");
      if (len == 8) {
        std::string t = d.dtos();
        std::memcpy(p, t.data(), 8);
      } else if (len != 3 && len != 4) {
        type_error(file, f, "no values (its length is not 3, 4 or 8)");
      } else {
        write_le(p, len, static_cast<std::uint32_t>(d.jdn));
      }
      return;
    }
    case 'L':
      if (!v.is_logical()) type_error(file, f, "a logical");
      p[0] = v.logical() ? 'T' : 'F';
      return;
    case 'M': case 'P': case 'W': case 'G': {
      // The memo block number; the memo text itself lives in the memo file.
      if (!v.is_number()) type_error(file, f, "a memo block number");
      auto block = static_cast<std::uint32_t>(v.num());
      if (len == 4) {
        write_le(p, 4, block);
      } else if (block == 0) {
        // No memo is written as blanks, which decode_field() reads back as block 0.
        std::memset(p, ' ', len);
      } else {
        char text[256];
        // Right-aligned digits: block 12 in a 10-byte field becomes eight blanks and "12".
        format_number(block, len, 0, text);
        std::memcpy(p, text, len);
      }
      return;
    }
    case 'I': {
      if (!v.is_number()) type_error(file, f, "a number");
      if (len < 1 || len > 8) type_error(file, f, "no values (its length is not 1 to 8)");
      double x = v.num();
      // With decimals the value is scaled and rounded, so 1.25 with one decimal is stored as 13;
      // without them the fraction is cut, and both 7.9 and 7.2 become 7.
      if (f.decimals > 0) x = std::round(x * pow10(f.decimals));  // half away from zero
      else x = std::trunc(x);
      // The bounds are those of a signed integer of `len` bytes: two bytes take -32768 but refuse
      // 32768. The test runs on the scaled value and must precede the cast, which is undefined
      // outside the range; NaN needs the isfinite() test because it passes both comparisons.
      double lim = len >= 8 ? 9.2233720368547758e18 : std::ldexp(1.0, 8 * len - 1);
      if (!std::isfinite(x) || x >= lim || x < -lim) width_error(file, f, v.num());
      write_le(p, len, static_cast<std::uint64_t>(static_cast<std::int64_t>(x)));
      return;
    }
    case 'B': {
      if (!v.is_number()) type_error(file, f, "a number");
      if (len != 8) type_error(file, f, "no values (its length is not 8)");
      double x = v.num();
      // The full double is stored; the field's decimals do not round it.
      std::memcpy(p, &x, sizeof x);
      return;
    }
    case 'T': case '@': {
      Timestamp t;
      if (v.is_timestamp()) t = v.timestamp();
      else if (v.is_date()) t = Timestamp{v.date().jdn, 0};
      else type_error(file, f, "a timestamp");
      if (len != 4 && len != 8) type_error(file, f, "no values (its length is neither 4 nor 8)");
      if (len == 4) {
        // The 4-byte form has no room for the day, which is dropped, so decode_field() gives back
        // day 0.
        write_le(p, 4, static_cast<std::uint32_t>(t.ms));
      } else {
        write_le(p, 4, static_cast<std::uint32_t>(t.jdn));
        write_le(p + 4, 4, static_cast<std::uint32_t>(t.ms));
      }
      return;
    }
    default:
      // Y, autoincrement, row version, modification time and the hidden
      // columns are maintained by the engine, never assigned.
      type_error(file, f, "no assigned values");
  }
}

}  // namespace xbase
