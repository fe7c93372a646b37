// Numbers as fixed-width text, the way numeric fields store them and the
// STR() of key expressions renders them: right-aligned in `width`, `decimals`
// digits after the point, rounded half away from zero on the value's first
// 16 significant digits (15 when the rounding digit lies within them, so that
// binary noise such as 8.995 held as 8.99499999... rounds up), '-' just
// before the first digit, at least one integer digit. A value that does not
// fit gives `width` asterisks.
#pragma once

#include <cstddef>
#include <string>

namespace xbase {

// Writes exactly `width` characters at `out`; false (and asterisks) when the
// value does not fit or is not finite. With `zero_fill` the leading blanks are
// zeros and the sign comes first ("-00012"). Nothing is written for width < 1.
bool format_number(double value, int width, int decimals, char* out, bool zero_fill = false);

// The text; sets `fits` to false (and returns asterisks) on overflow.
std::string number_text(double value, int width, int decimals, bool* fits = nullptr);
// The text with zeros instead of the leading blanks, sign first ("-00012").
std::string zero_filled_number_text(double value, int width, int decimals);

// The value of a numeric field's text: blanks are ignored, all blanks is 0.
double parse_number_text(const char* text, std::size_t len);

}  // namespace xbase
