/*
 * Leaves the fit test to the work area, whose error reaches the caller uncaught.
 */
#include "itemfeed/purchase_fit.h"

namespace purchase {

void check_field_value(const xbase::WorkArea& area, std::size_t field, const xbase::Value& value) {
  area.check_value(field, value);
}

}  // namespace purchase
