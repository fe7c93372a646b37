// A file's last write set from a local date and time with utimensat.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/error.h"
#include "platform/fileinfo.h"

namespace platform {

void set_last_write(const std::string& native_path, const LocalDateTime& when) {
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0: March 2024 becomes 124 and 2.
  tm.tm_year = when.year - 1900;
  tm.tm_mon = when.month - 1;
  tm.tm_mday = when.day;
  tm.tm_hour = when.hour;
  tm.tm_min = when.minute;
  tm.tm_sec = when.second;
  // A negative value lets mktime work out whether daylight saving time applies on that date.
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  // Milliseconds become nanoseconds: 250 gives 250000000.
  const timespec at{t, static_cast<long>(when.millisecond) * 1000000L};
  // utimensat takes the access time first and the modification time second; both are set alike.
  const timespec times[2] = {at, at};
  if (::utimensat(AT_FDCWD, native_path.c_str(), times, 0) != 0) {
    throw Error("cannot set the last write of " + native_path + ": " + std::strerror(errno));
  }
}

}  // namespace platform
