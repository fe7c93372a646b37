// Read access to a work area's table for tests and fuzz targets.
#include "xbase/inspect.h"

#include "xbase/table.h"

namespace xbase::inspect {

struct Access {
  static Table& table(const WorkArea& area) {
    if (area.table() == nullptr) throw Error(ErrorKind::NoTable, area.alias(), "work area holds no table");
    return *area.table();
  }
};

cdx::Index* cdx_index(const WorkArea& area) { return dynamic_cast<cdx::Index*>(Access::table(area).index()); }

const RecordLayout& layout(const WorkArea& area) { return Access::table(area).layout(); }

const std::vector<std::uint8_t>& record_bytes(const WorkArea& area) { return Access::table(area).record(); }

}  // namespace xbase::inspect
