// The summary line of one synchronisation: " 1.234regs 12add 3upd 2s".
#pragma once

#include <string>

#include "itemfeed/product_merge.h"

namespace itemfeed {

// A count with full stops between thousands, no leading blanks (picture
// "@E 999,999,999"; a count too wide shows as asterisks).
std::string format_count(long count);

std::string summary_line(const SyncCounts& counts, double elapsed_seconds);

}  // namespace itemfeed
