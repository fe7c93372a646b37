// Encoding tag key values as bytes that sort in the values' order.
#include "xbase/cdx_key.h"

#include <cmath>
#include <cstring>

#include "xbase/error.h"

namespace xbase::cdx {

// Turns values into byte strings whose unsigned byte order follows the order of the values.
// encode_key checks the letter key_type_of gives the value against the tag's, passes numbers,
// dates and timestamps to the encoders, and pads or cuts the result to the key length.
// decode_double undoes encode_double.
char key_type_of(const Value& v) {
  switch (v.type()) {
    case Value::Type::Text: return 'C';
    case Value::Type::Number: return 'N';
    case Value::Type::Date: return 'D';
    case Value::Type::Timestamp: return 'T';
    case Value::Type::Logical: return 'L';
    default: return 0;
  }
}

// Non-negative numbers get their top bit set and negative ones have every bit inverted, so
// negatives sort first and the larger magnitude leads among them: 1.0 starts BF F0, -1.0 starts 40
// 0F.
std::string encode_double(double d) {
  if (d == 0) d = 0;  // -0 sorts as +0
  std::uint64_t bits;
  std::memcpy(&bits, &d, 8);
  if (bits >> 63) {
    bits = ~bits;
  } else {
    bits |= 0x8000000000000000ull;
  }
  std::string out(8, '\0');
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(bits >> (56 - 8 * i));
  return out;
}

// -1, 0 and 1 become 7FFFFFFF, 80000000 and 80000001.
std::string encode_int(std::int32_t n) {
  const std::uint32_t bits = static_cast<std::uint32_t>(n) ^ 0x80000000u;
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(bits >> (24 - 8 * i));
  return out;
}

double decode_double(const std::string& key) {
  std::uint64_t bits = 0;
  for (int i = 0; i < 8 && i < static_cast<int>(key.size()); ++i)
    bits = (bits << 8) | static_cast<std::uint8_t>(key[i]);
  // A set top bit marks a number that was not negative.
  if (bits >> 63) {
    bits &= ~0x8000000000000000ull;
  } else {
    bits = ~bits;
  }
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

std::string encode_key(const Value& v, char type, int key_length) {
  char t = key_type_of(v);
  if (t != type) throw Error(ErrorKind::Expression, "", std::string("key of type ") + (t ? t : '?') +
                                                            " for a tag of type " + type);
  auto L = static_cast<std::size_t>(key_length);
  std::string k;
  switch (type) {
    case 'C':
      k = v.text();
      k.resize(L, ' ');
      return k;
    case 'N':
      if (key_length != kIntKeyLength) {
        k = encode_double(v.num());
      } else if (const double d = v.num(); d == std::trunc(d) && d >= INT32_MIN && d <= INT32_MAX) {
        // The test has ruled out fractions, NaN and values out of range, so the cast is exact.
        k = encode_int(static_cast<std::int32_t>(d));
      } else {
        throw Error(ErrorKind::Expression, "", "number " + std::to_string(d) + " does not fit a 4-byte integer key");
      }
      break;
    case 'D': k = encode_double(v.date().jdn); break;
    case 'T': {
      Timestamp ts = v.timestamp();
      k = encode_double(ts.jdn + ts.ms / 86400000.0);
      break;
    }
    case 'L': k.assign(1, v.logical() ? 'T' : 'F'); break;
  }
  // A double fills 8 bytes: a longer key gets zeros after it, a shorter one loses its low-order
  // bytes.
  k.resize(L, '\0');
  return k;
}

}  // namespace xbase::cdx
