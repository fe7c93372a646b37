// Field positions and stored-value comparisons.
#include "stockroll/fields.h"

#include <cmath>
#include <string>

#include "xbase/number_text.h"

namespace stockroll {

NumberField::NumberField(const xbase::WorkArea& area, std::string_view name)
    : position(field_position(area, name)),
      decimals(area.field(position).decimals),
      scale(std::pow(10.0, decimals)) {}

long long NumberField::units(double value) const {
  // The digits the field write would store, rounded in decimal: rounding the
  // binary product value * scale would take 64.8325 (held as 64.83249...)
  // to 64832 where the field stores 64.833.
  if (!(std::fabs(value) * scale < 1e17)) return std::llround(value * scale);
  char text[40];
  const int width = static_cast<int>(sizeof text) - 1;
  if (!xbase::format_number(value, width, decimals, text)) return std::llround(value * scale);
  long long units = 0;
  bool negative = false;
  for (int i = 0; i < width; ++i) {
    const char c = text[i];
    if (c == '-') negative = true;
    if (c >= '0' && c <= '9') units = units * 10 + (c - '0');
  }
  return negative ? -units : units;
}

bool NumberField::differs(const xbase::WorkArea& area, double computed) const {
  return units(area.get(position).num()) != units(computed);
}

}  // namespace stockroll
