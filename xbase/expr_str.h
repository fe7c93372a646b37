// Number-to-text conversions of key expressions: STR and STRZERO (the layout
// of numeric fields, see number_text.h), and VAL.
#pragma once

#include <string>
#include <string_view>

namespace xbase {

// STR(value, width, decimals): right-aligned in exactly `width` characters;
// asterisks when the digits do not fit. Width < 1 gives 10.
std::string format_str(double value, int width, int decimals);
// The same text written at `out`, which holds str_width(width) characters.
void format_str_to(double value, int width, int decimals, char* out);
inline int str_width(int width) { return width < 1 ? 10 : width; }
// STRZERO: as STR, with zeros instead of the leading blanks (sign first).
std::string format_strzero(double value, int width, int decimals);
// VAL: the number at the start of the text (leading blanks skipped), 0 when
// none; `decimals` receives the count of digits after the point.
double parse_val(std::string_view text, int& decimals);

}  // namespace xbase
