// Field positions and stored-value comparisons.
#include "stockroll/fields.h"

#include <cmath>
#include <string>

namespace stockroll {

std::size_t field_position(const xbase::WorkArea& area, std::string_view name) {
  const int i = area.field_index(name);
  if (i < 0) {
    throw xbase::Error(xbase::ErrorKind::NotFound, area.path(), "no field named " + std::string(name));
  }
  return static_cast<std::size_t>(i);
}

NumberField::NumberField(const xbase::WorkArea& area, std::string_view name)
    : position(field_position(area, name)), scale(std::pow(10.0, area.field(position).decimals)) {}

long long NumberField::units(double value) const { return std::llround(value * scale); }

bool NumberField::differs(const xbase::WorkArea& area, double computed) const {
  return units(area.get(position).num()) != units(computed);
}

}  // namespace stockroll
