// Names, tags and key texts as single-byte text: letter case changes only
// a-z (texts are never translated otherwise); blanks trimmed at both ends.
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

inline std::string trim_blanks(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return std::string(s.substr(b, e - b));
}

}  // namespace xbase
