/*
 * Converts a clock reading into the tables' day number and milliseconds since midnight, and
 * measures the time between two such stamps.
 */
#include "common/local_time.h"

namespace common {

xbase::Date date_of(const platform::LocalDateTime& t) { return xbase::Date::from_ymd(t.year, t.month, t.day); }

xbase::Timestamp timestamp_of(const platform::LocalDateTime& t) {
  return xbase::Timestamp{date_of(t).jdn, ((t.hour * 60 + t.minute) * 60 + t.second) * 1000 + t.millisecond};
}

// From 23:59:59.500 to 00:00:00.250 the next day: 86400 - 86399.25 = 0.75.
double seconds_between(xbase::Timestamp a, xbase::Timestamp b) {
  return (static_cast<double>(b.jdn) - a.jdn) * 86400.0 + (static_cast<double>(b.ms) - a.ms) / 1000.0;
}

}  // namespace common
