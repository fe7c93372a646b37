// Numbers as fixed-width text, the way numeric fields store them and the
// STR() of key expressions renders them: right-aligned in `width`, `decimals`
// digits after the point, rounded half away from zero on the value's first
// 16 significant digits, '-' just before the first digit, at least one
// integer digit. A value that does not fit gives `width` asterisks.
#pragma once

#include <string>

namespace xbase {

// The text; sets `fits` to false (and returns asterisks) on overflow.
std::string number_text(double value, int width, int decimals, bool* fits = nullptr);

// The value of a numeric field's text: blanks are ignored, all blanks is 0.
double parse_number_text(const char* text, std::size_t len);

}  // namespace xbase
