// Whether a value can be written into a field, asked before anything of an
// invoice is written, before any record of it is locked.
#pragma once

#include <cstddef>

#include "xbase/engine.h"

namespace purchase {

// Raises the data-type or width error that writing `value` into field
// position `field` of the area would raise; returns when it fits.
void check_field_value(const xbase::WorkArea& area, std::size_t field, const xbase::Value& value);

}  // namespace purchase
