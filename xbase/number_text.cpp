#include "xbase/number_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace xbase {

namespace {

// Decimal digits of |value| rounded half away from zero to `decimals` places,
// as an integer-part text and a fraction text.
void round_digits(double value, int decimals, std::string& int_part, std::string& frac_part) {
  // 16 significant digits, correctly rounded from the binary value; when the
  // rounding digit lies within the first 15, the decision is taken on 15
  // digits so that binary noise (8.995 held as 8.99499999...) rounds up.
  auto expand = [&](int precision, std::string& digits) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", precision, std::fabs(value));
    digits.clear();
    const char* p = buf;
    for (; *p && *p != 'e'; ++p)
      if (*p >= '0' && *p <= '9') digits += *p;
    return std::atoi(p + 1);
  };
  std::string digits;
  int exp10 = expand(15, digits);  // value = d1.d2d3... * 10^exp10
  if (exp10 + 1 + decimals < 15) exp10 = expand(14, digits);
  int point = exp10 + 1;         // digits before the decimal point
  // Keep `point + decimals` digits, rounding on the next one.
  int keep = point + decimals;
  std::string kept;
  if (keep < 0) {
    kept = "";
  } else {
    bool up = keep < static_cast<int>(digits.size()) && digits[keep] >= '5';
    kept = digits.substr(0, std::min<std::size_t>(keep, digits.size()));
    while (static_cast<int>(kept.size()) < keep) kept += '0';
    if (up) {
      int i = static_cast<int>(kept.size()) - 1;
      while (i >= 0 && kept[i] == '9') kept[i--] = '0';
      if (i >= 0) {
        ++kept[i];
      } else {
        kept.insert(kept.begin(), '1');
        ++point;
        ++keep;
      }
    }
  }
  // Split into integer and fraction parts.
  int int_len = keep - decimals;  // == point (after a carry)
  if (int_len > 0) {
    int_part = kept.substr(0, int_len);
    frac_part = kept.substr(int_len);
  } else {
    int_part = "";
    frac_part = std::string(-int_len, '0') + kept;
    if (static_cast<int>(frac_part.size()) > decimals) frac_part = frac_part.substr(0, decimals);
  }
  while (static_cast<int>(frac_part.size()) < decimals) frac_part += '0';
  std::size_t nz = int_part.find_first_not_of('0');
  int_part = nz == std::string::npos ? "0" : int_part.substr(nz);
}

}  // namespace

std::string number_text(double value, int width, int decimals, bool* fits) {
  if (fits) *fits = true;
  if (decimals < 0) decimals = 0;
  std::string out;
  if (std::isfinite(value)) {
    std::string ip, fp;
    round_digits(value, decimals, ip, fp);
    bool zero = ip == "0" && fp.find_first_not_of('0') == std::string::npos;
    out = (value < 0 && !zero ? "-" : "") + ip;
    if (decimals > 0) out += "." + fp;
  }
  if (out.empty() || static_cast<int>(out.size()) > width) {
    if (fits) *fits = false;
    return std::string(width > 0 ? width : 0, '*');
  }
  return std::string(width - out.size(), ' ') + out;
}

double parse_number_text(const char* text, std::size_t len) {
  std::string s;
  for (std::size_t i = 0; i < len; ++i)
    if (text[i] != ' ' && text[i] != '\0') s += text[i];
  if (s.empty()) return 0;
  return std::strtod(s.c_str(), nullptr);
}

}  // namespace xbase
