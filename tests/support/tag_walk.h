// The records of a work area in its controlling order, walked with skips.
#pragma once

#include <cstdint>
#include <vector>

#include "xbase/engine.h"

namespace testsupport {

// Record numbers from top to bottom (forward) or from bottom to top, given
// top first either way. Stops after 2001 records, so a walk that never ends
// shows as a mismatch.
std::vector<std::uint32_t> walk_order(xbase::WorkArea& a, bool forward);

}  // namespace testsupport
