#include "xbase/expr_str.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace xbase {

namespace {

// The decimal digits of |value| rounded half away from zero to `decimals`
// places, from an expansion to `significant` digits. Returns integer digits
// and fraction digits.
void round_at(double value, int decimals, int significant, std::string& int_part, std::string& frac_part) {
  double a = std::fabs(value);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*e", significant - 1, a);
  // buf: d.ddddddddddddddde[+-]XX
  std::string mant;
  mant += buf[0];
  const char* p = buf + 2;
  while (*p >= '0' && *p <= '9') mant += *p++;
  int exp10 = std::atoi(p + 1);  // skip 'e'
  // digits of mant represent d.ddd... * 10^exp10; point after position exp10+1
  int point = exp10 + 1;
  std::string digits = mant;
  if (point <= 0) {
    digits = std::string(static_cast<std::size_t>(-point), '0') + digits;
    point = 0;
  } else if (point > static_cast<int>(digits.size())) {
    digits += std::string(static_cast<std::size_t>(point) - digits.size(), '0');
  }
  std::size_t keep = static_cast<std::size_t>(point + decimals);
  if (digits.size() < keep + 1) digits += std::string(keep + 1 - digits.size(), '0');
  bool round_up = digits[keep] >= '5';
  digits.resize(keep);
  if (round_up) {
    int i = static_cast<int>(keep) - 1;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i >= 0) {
      ++digits[i];
    } else {
      digits.insert(digits.begin(), '1');
      ++point;
    }
  }
  int_part = digits.substr(0, static_cast<std::size_t>(point));
  frac_part = digits.substr(static_cast<std::size_t>(point));
  std::size_t nz = int_part.find_first_not_of('0');
  int_part = nz == std::string::npos ? "0" : int_part.substr(nz);
}

// Rounds on the first 16 significant digits; a value whose 15-digit form lies
// on a 5 (binary noise such as 8.995 held as 8.99499999...) rounds up.
void round_digits(double value, int decimals, std::string& int_part, std::string& frac_part) {
  round_at(value, decimals, 16, int_part, frac_part);
  std::string i15, f15;
  round_at(value, decimals, 15, i15, f15);
  if (i15.size() > int_part.size() || (i15.size() == int_part.size() && i15 + f15 > int_part + frac_part)) {
    int_part = i15;
    frac_part = f15;
  }
}

std::string layout(double value, int width, int decimals, bool zeros) {
  if (width < 1) width = 10;
  if (decimals < 0) decimals = 0;
  if (decimals > 0 && decimals > width - 2) decimals = width > 2 ? width - 2 : 0;
  if (std::isnan(value) || std::isinf(value)) return std::string(static_cast<std::size_t>(width), '*');
  std::string ip, fp;
  round_digits(value, decimals, ip, fp);
  bool negative = value < 0 && (ip.find_first_not_of('0') != std::string::npos ||
                                fp.find_first_not_of('0') != std::string::npos);
  std::string body = ip;
  if (decimals > 0) body += "." + fp;
  std::size_t need = body.size() + (negative ? 1 : 0);
  if (need > static_cast<std::size_t>(width)) return std::string(static_cast<std::size_t>(width), '*');
  std::size_t fill = static_cast<std::size_t>(width) - need;
  if (zeros) return (negative ? "-" : "") + std::string(fill, '0') + body;
  return std::string(fill, ' ') + (negative ? "-" : "") + body;
}

}  // namespace

std::string format_str(double value, int width, int decimals) { return layout(value, width, decimals, false); }

std::string format_strzero(double value, int width, int decimals) { return layout(value, width, decimals, true); }

double parse_val(std::string_view text, int& decimals) {
  decimals = 0;
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  std::string num;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) num += text[i++];
  bool any = false, point = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      num += c;
      any = true;
      if (point) ++decimals;
    } else if (c == '.' && !point) {
      num += c;
      point = true;
    } else {
      break;
    }
  }
  if (!any) return 0;
  return std::strtod(num.c_str(), nullptr);
}

}  // namespace xbase
