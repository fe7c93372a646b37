// Field positions and stored-value comparisons.
#include "stockroll/fields.h"

#include <cmath>
#include <string>

namespace stockroll {

NumberField::NumberField(const xbase::WorkArea& area, std::string_view name)
    : position(field_position(area, name)), scale(std::pow(10.0, area.field(position).decimals)) {}

long long NumberField::units(double value) const { return std::llround(value * scale); }

bool NumberField::differs(const xbase::WorkArea& area, double computed) const {
  return units(area.get(position).num()) != units(computed);
}

}  // namespace stockroll
