// Opening a table whose rows the next steps need.
#include "stockroll/shared_open.h"

#include <string>

#include "common/common.h"

namespace stockroll {

xbase::WorkArea& open_shared_or_fail(std::string_view directory, std::string_view table,
                                     std::string_view holder_text) {
  ABRA("0", directory, table, table);
  xbase::WorkArea& area = *xbase::engine().current();
  // An area without a table means the open was refused; its alias is closed before the throw, so
  // that no empty work area stays behind under the table's name.
  if (!area.has_table()) {
    xbase::engine().close(table);
    throw xbase::Error(xbase::ErrorKind::SharingViolation, std::string(directory) + std::string(table) + ".dbf",
                       std::string(holder_text) + " is held by another program");
  }
  return area;
}

}  // namespace stockroll
