// Key bytes of the values a tag holds: texts padded with blanks, numbers,
// dates and timestamps as order-preserving big-endian doubles, logicals as
// 'T'/'F'.
#pragma once

#include <string>

#include "xbase/value.h"

namespace xbase::cdx {

// The key type letter of a value (C N D T L), or 0 for a type keys cannot hold.
char key_type_of(const Value& v);
// Encodes a value of the key's type into exactly key_length bytes; raises
// Error(Expression) for a value of another type.
std::string encode_key(const Value& v, char type, int key_length);
std::string encode_double(double d);
double decode_double(const std::string& key);
inline std::uint8_t pad_byte(char type) { return type == 'C' ? ' ' : 0; }

}  // namespace xbase::cdx
