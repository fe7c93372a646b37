// Field positions looked up once before a pass reads or writes by position.
#pragma once

#include <cstddef>
#include <string_view>

#include "xbase/engine.h"

namespace common {

// The position of the named field in the area's table; a table without the
// field raises an error naming the file and the field.
std::size_t field_position(const xbase::WorkArea& area, std::string_view name);

}  // namespace common
