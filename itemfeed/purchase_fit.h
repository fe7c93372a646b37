// Whether a value can be written into a field, asked before anything of an
// invoice is written (the table's own put() needs a locked current record).
#pragma once

#include <string>

#include "xbase/engine.h"

namespace purchase {

// Raises the data-type or width error that writing `value` into a field of
// this definition would raise, naming `file`; returns when it fits.
void check_field_value(const xbase::FieldDef& field, const xbase::Value& value,
                       const std::string& file);

}  // namespace purchase
