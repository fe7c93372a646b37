// The local clock of a POSIX machine.
#include <ctime>

#include "platform/clock.h"

namespace platform {

LocalDateTime machine_local_time() {
  std::timespec ts{};
  std::timespec_get(&ts, TIME_UTC);
  std::tm tm{};
  ::localtime_r(&ts.tv_sec, &tm);
  return LocalDateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                       tm.tm_min,         tm.tm_sec,     static_cast<int>(ts.tv_nsec / 1000000)};
}

}  // namespace platform
