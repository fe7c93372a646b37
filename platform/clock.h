// The one clock of the system. Every routine that needs the time of day or the
// date asks here, so that tests can fix it: set_fixed_now() in-process, or the
// environment variable FIXED_NOW ("YYYY-MM-DD HH:MM:SS") for a whole program.
#pragma once

#include "platform/fileinfo.h"

namespace platform {

// Current local date and time (fixed when a fixed time is set).
LocalDateTime now();

// The machine's local clock itself, never fixed.
LocalDateTime machine_local_time();

// Seconds since midnight with fractions, as the elapsed-time measures use.
double seconds_of_day();

// Fixes the clock at the given time (tests); clear_fixed_now() releases it.
void set_fixed_now(const LocalDateTime& t);
void clear_fixed_now();

}  // namespace platform
