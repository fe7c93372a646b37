// The run date: the day the run started, recorded by each program's entry
// routine before its first line and read by every routine of the run (the
// log line keeps it after midnight).
#pragma once

#include "xbase/value.h"

void SET_S_DATUAL(const xbase::Date& d);
xbase::Date S_DATUAL();
