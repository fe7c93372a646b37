// One field of a table as its descriptor gives it: what a new table is
// created with and what a record layout is made of.
#pragma once

#include <cstdint>
#include <string>

namespace xbase {

struct FieldDef {
  std::string name;   // upper case, at most 10 characters
  char type = 'C';    // C N F D L M I B Y T @ + ...
  int length = 0;
  int decimals = 0;
  std::uint8_t flags = 0;  // descriptor flags (0x01 hidden, 0x02 nullable, ...)
};

}  // namespace xbase
