// Letter case of names, tags and key texts: only a-z change (single-byte
// texts are never translated otherwise).
#pragma once

#include <string>
#include <string_view>

namespace xbase {

inline std::string upper_ascii(std::string_view s) {
  std::string r(s);
  for (char& ch : r)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return r;
}

}  // namespace xbase
