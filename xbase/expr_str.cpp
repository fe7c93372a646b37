// STR, STRZERO and VAL as key expressions compute them.
#include "xbase/expr_str.h"

#include <algorithm>
#include <cstdlib>

#include "xbase/number_text.h"

namespace xbase {

namespace {

// Lays out numbers as text of fixed width and reads a number back from the start of a text. Both
// STR forms and STRZERO end in one routine, which corrects width and decimals before formatting,
// so the string and buffer variants give the same characters. The caller's buffer must hold the
// corrected width, not the one passed in.
void layout_to(double value, int width, int decimals, bool zeros, char* out) {
  width = str_width(width);
  if (decimals < 0) decimals = 0;
  // Room is kept for one digit and the point: width 5 with 4 decimals is cut to 3, and width 2
  // gets none.
  if (decimals > 0 && decimals > width - 2) decimals = width > 2 ? width - 2 : 0;
  std::fill(out, out + width, '*');
  format_number(value, width, decimals, out, zeros);
}

std::string layout(double value, int width, int decimals, bool zeros) {
  std::string out(static_cast<std::size_t>(str_width(width)), '*');
  layout_to(value, width, decimals, zeros, out.data());
  return out;
}

}  // namespace

std::string format_str(double value, int width, int decimals) { return layout(value, width, decimals, false); }

void format_str_to(double value, int width, int decimals, char* out) {
  layout_to(value, width, decimals, false, out);
}

std::string format_strzero(double value, int width, int decimals) { return layout(value, width, decimals, true); }

double parse_val(std::string_view text, int& decimals) {
  decimals = 0;
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  // Only a sign, digits and one point are collected, so strtod sees no exponent: "1E5" gives 1,
  // and "-12.50x" gives -12.5 with 2 decimals.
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
