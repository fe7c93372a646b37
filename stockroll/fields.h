// Field positions and stored-value comparisons shared by the two passes.
// Fields are looked up once per opened table, not by name for every record.
#pragma once

#include <cstddef>
#include <string_view>

#include "common/field_position.h"
#include "xbase/engine.h"

namespace stockroll {

using common::field_position;

// A numeric field with the decimals at which stored and computed values are
// compared.
struct NumberField {
  std::size_t position = 0;
  int decimals = 0;
  double scale = 1;  // 10 to the power of decimals
  NumberField() = default;
  NumberField(const xbase::WorkArea& area, std::string_view name);
  // The value rounded to the field's decimals as the field write rounds it
  // (decimal, half away from zero), as a whole number of units.
  long long units(double value) const;
  // Whether the stored value differs from `computed` once both are written
  // with the field's decimals.
  bool differs(const xbase::WorkArea& area, double computed) const;
};

}  // namespace stockroll
