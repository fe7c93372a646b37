// The machine's local date and time as the tables store them.
#pragma once

#include "platform/clock.h"
#include "xbase/value.h"

namespace common {

xbase::Date date_of(const platform::LocalDateTime& t);
// To the millisecond.
xbase::Timestamp timestamp_of(const platform::LocalDateTime& t);
// Seconds from a to b (across midnight too).
double seconds_between(xbase::Timestamp a, xbase::Timestamp b);

}  // namespace common
