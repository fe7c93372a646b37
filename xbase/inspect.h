// What tests and fuzz targets may look at behind a work area: the CDX index
// of its tags, its record layout and the current record's bytes. Programs
// use the work area's own interface and never this one.
#pragma once

#include <cstdint>
#include <vector>

#include "xbase/cdx_index.h"
#include "xbase/engine.h"
#include "xbase/record.h"

namespace xbase::inspect {

// The area's structural index; nullptr when it has none.
cdx::Index* cdx_index(const WorkArea& area);
// The layout of every descriptor, hidden ones included.
const RecordLayout& layout(const WorkArea& area);
// The current record as the area's buffer holds it.
const std::vector<std::uint8_t>& record_bytes(const WorkArea& area);

}  // namespace xbase::inspect
