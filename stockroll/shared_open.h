// Opening a table whose rows the next steps need.
#pragma once

#include <string_view>

#include "xbase/engine.h"

namespace stockroll {

// Opens directory + table + ".dbf" shared under the table's name, without a
// tag. A table held exclusively by another program is a run-time error that
// names it, `holder_text` saying what it is ("the store registry").
xbase::WorkArea& open_shared_or_fail(std::string_view directory, std::string_view table,
                                     std::string_view holder_text);

}  // namespace stockroll
