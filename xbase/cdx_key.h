// Key bytes of the values a tag holds: texts padded with blanks, numbers,
// dates and timestamps as order-preserving big-endian doubles, logicals as
// 'T'/'F'. Numeric keys 4 bytes long (written by other products for integer
// fields) hold the integer big-endian with its sign bit flipped.
#pragma once

#include <cstdint>
#include <string>

#include "xbase/value.h"

namespace xbase::cdx {

// The key type letter of a value (C N D T L), or 0 for a type keys cannot hold.
char key_type_of(const Value& v);
// Encodes a value of the key's type into exactly key_length bytes; raises
// Error(Expression) for a value of another type, and for a number a 4-byte
// key cannot hold (a fraction, or beyond 32 bits).
std::string encode_key(const Value& v, char type, int key_length);
std::string encode_double(double d);
// The length of a numeric key holding a 32-bit integer.
constexpr int kIntKeyLength = 4;
std::string encode_int(std::int32_t n);
double decode_double(const std::string& key);
inline std::uint8_t pad_byte(char type) { return type == 'C' ? ' ' : 0; }

}  // namespace xbase::cdx
