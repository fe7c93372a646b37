// The values a stockroll run holds from start to end; the two passes read
// the central directory, the current store and the results of the last
// change check from here.
#pragma once

#include <string>

#include "stockroll/change_check.h"
#include "xbase/value.h"

namespace stockroll {

struct RunValues {
  xbase::Timestamp start;      // when the run started, to the millisecond
  std::string central;         // directory of ve_sync, sync_log and se_prdlj
  int store = 0;               // the store being processed
  std::string store_dir;
  TableCheck check;            // the last change check
};

}  // namespace stockroll
