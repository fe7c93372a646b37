/*
 * Turns a field name into its position through the area's own lookup, and a negative result into a
 * NotFound error.
 */
#include "common/field_position.h"

#include <string>

namespace common {

std::size_t field_position(const xbase::WorkArea& area, std::string_view name) {
  const int at = area.field_index(name);
  if (at < 0) {
    throw xbase::Error(xbase::ErrorKind::NotFound, area.path(), "field " + std::string(name) + " not found");
  }
  return static_cast<std::size_t>(at);
}

}  // namespace common
