// Fixed-width number texts: rounding, layout and the overflow asterisks.
#include "xbase/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace xbase {

namespace {

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Digits of `a` (finite, >= 0) in scientific form with `precision` digits
// after the first, correctly rounded from the binary value; returns the
// decimal exponent of the first digit.
int expand(double a, int precision, std::string& digits) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, precision);
  digits.clear();
  const char* p = buf;
  for (; p < r.ptr && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') digits += *p;
  int exp10 = 0;
  if (p < r.ptr) {
    ++p;
    const bool minus = p < r.ptr && *p == '-';
    if (p < r.ptr && (*p == '-' || *p == '+')) ++p;
    std::from_chars(p, r.ptr, exp10);
    if (minus) exp10 = -exp10;
  }
  return exp10;
}

// The digits of `a` (finite, >= 0) rounded half away from zero to `decimals`
// places: the integer digits (at least one, no leading zeros) followed by
// exactly `decimals` fraction digits, written to `out`. Returns the count of
// integer digits, or -1 when the digits need more than `cap` characters.
// Expands to 16 significant digits and, when the rounding digit lies within
// the first 15, decides on 15 digits instead.
int round_expanded(double a, int decimals, char* out, int cap) {
  std::string digits;
  int exp10 = expand(a, 15, digits);  // a = d1.d2d3... * 10^exp10
  if (exp10 + 1 + decimals < 15) exp10 = expand(a, 14, digits);
  int point = exp10 + 1;  // digits before the decimal point
  int keep = point + decimals;
  std::string kept;
  if (keep >= 0) {
    const bool up = keep < static_cast<int>(digits.size()) && digits[keep] >= '5';
    kept = digits.substr(0, std::min<std::size_t>(keep, digits.size()));
    kept.resize(keep, '0');
    if (up) {
      int i = keep - 1;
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
  // Integer digits (at least one) followed by exactly `decimals` digits.
  std::string all;
  const int int_len = keep - decimals;
  if (int_len > 0) {
    all = kept;
  } else {
    all = std::string(1 - int_len, '0') + kept;
    all.resize(1 + decimals, '0');
  }
  std::size_t lead = 0;
  while (lead + 1 + decimals < all.size() && all[lead] == '0') ++lead;
  const int n = static_cast<int>(all.size() - lead);
  if (n > cap) return -1;
  std::memcpy(out, all.data() + lead, n);
  return n - decimals;
}

// |value| scaled by 10^decimals and rounded half away from zero, when the
// value is far enough from a rounding boundary for the scaled value's nearest
// integer to be the answer (most values). The margins cover the error of the
// scaling and the distance between the value and its 15-digit form (at most
// half a unit in the 15th digit), which is where the general rounding decides
// for these magnitudes.
bool round_scaled(double a, int decimals, std::uint64_t& n) {
  if (decimals > 15) return false;
  const double s = a * kPow10[decimals];
  if (!(s < 1e13)) return false;
  const double whole = std::floor(s);
  const double frac = s - whole;
  const double margin = s < 1e9 ? 1e-5 : 0.06;
  if (std::fabs(frac - 0.5) <= margin) return false;
  n = static_cast<std::uint64_t>(whole) + (frac > 0.5 ? 1 : 0);
  return true;
}

// Lays out a number rounded by round_scaled() in exactly `width` characters;
// false when it does not fit.
bool layout_scaled(std::uint64_t n, bool negative, int width, int decimals, char* out, bool zero_fill) {
  char rev[24];
  int len = 0;
  do {
    rev[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (len < decimals + 1) rev[len++] = '0';
  const int need = len + (decimals > 0 ? 1 : 0) + (negative ? 1 : 0);
  if (need > width) return false;
  char* p = out + width;
  for (int k = 0; k < decimals; ++k) *--p = rev[k];
  if (decimals > 0) *--p = '.';
  for (int k = decimals; k < len; ++k) *--p = rev[k];
  const int fill = width - need;
  if (zero_fill) {
    std::memset(out + (negative ? 1 : 0), '0', fill);
    if (negative) out[0] = '-';
  } else {
    std::memset(out, ' ', fill);
    if (negative) out[fill] = '-';
  }
  return true;
}

}  // namespace

bool format_number(double value, int width, int decimals, char* out, bool zero_fill) {
  if (width < 1) return false;
  if (decimals < 0) decimals = 0;
  std::uint64_t scaled;
  if (std::isfinite(value) && round_scaled(std::fabs(value), decimals, scaled)) {
    if (layout_scaled(scaled, value < 0 && scaled != 0, width, decimals, out, zero_fill)) return true;
    std::memset(out, '*', width);
    return false;
  }
  char local[128];
  std::string big;
  char* digits = local;
  if (width > static_cast<int>(sizeof local)) {
    big.resize(width);
    digits = big.data();
  }
  const int int_len = std::isfinite(value) ? round_expanded(std::fabs(value), decimals, digits, width) : -1;
  if (int_len >= 0) {
    const int total = int_len + decimals;
    bool zero = true;
    for (int k = 0; k < total && zero; ++k) zero = digits[k] == '0';
    const bool negative = value < 0 && !zero;
    const int need = total + (decimals > 0 ? 1 : 0) + (negative ? 1 : 0);
    if (need <= width) {
      const int fill = width - need;
      char* p = out;
      if (zero_fill) {
        if (negative) *p++ = '-';
        std::memset(p, '0', fill);
        p += fill;
      } else {
        std::memset(p, ' ', fill);
        p += fill;
        if (negative) *p++ = '-';
      }
      std::memcpy(p, digits, int_len);
      p += int_len;
      if (decimals > 0) {
        *p++ = '.';
        std::memcpy(p, digits + int_len, decimals);
      }
      return true;
    }
  }
  std::memset(out, '*', width);
  return false;
}

std::string number_text(double value, int width, int decimals, bool* fits) {
  std::string out(width > 0 ? width : 0, '*');
  const bool ok = format_number(value, width, decimals, out.data());
  if (fits) *fits = ok;
  return out;
}

std::string zero_filled_number_text(double value, int width, int decimals) {
  std::string out(width > 0 ? width : 0, '*');
  format_number(value, width, decimals, out.data(), true);
  return out;
}

double parse_number_text(const char* text, std::size_t len) {
  // Plain decimal texts of up to 15 significant digits are exact as an
  // integer over a power of ten, and one division rounds them correctly.
  std::uint64_t mantissa = 0;
  int significant = 0, fraction = 0;
  bool negative = false, point = false, started = false, digits = false, plain = true;
  for (std::size_t i = 0; i < len && plain; ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\0') continue;
    if (c >= '0' && c <= '9') {
      if (mantissa != 0 || c != '0') ++significant;
      mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
      if (point) ++fraction;
      digits = true;
      plain = significant <= 15 && fraction <= 22;
    } else if (c == '.' && !point) {
      point = true;
    } else if ((c == '-' || c == '+') && !started) {
      negative = c == '-';
    } else {
      plain = false;
    }
    started = true;
  }
  if (plain && digits) {
    const double v = static_cast<double>(mantissa) / kPow10[fraction];
    return negative ? -v : v;
  }
  std::string s;
  for (std::size_t i = 0; i < len; ++i)
    if (text[i] != ' ' && text[i] != '\0') s += text[i];
  if (s.empty()) return 0;
  return std::strtod(s.c_str(), nullptr);
}

}  // namespace xbase
