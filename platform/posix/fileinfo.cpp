// Size and last-write time of a file, read with stat() and converted to local time.
#include "platform/fileinfo.h"

#include <sys/stat.h>

#include <ctime>
#include <string>

#include "platform/paths.h"

namespace platform {

std::optional<FileInfo> file_info(std::string_view windows_path) {
  const std::string p = native_path(windows_path);
  struct stat st;
  if (p.empty() || ::stat(p.c_str(), &st) != 0) return std::nullopt;
  std::tm tm{};
  const std::time_t seconds = st.st_mtim.tv_sec;
  ::localtime_r(&seconds, &tm);
  FileInfo info;
  info.size = static_cast<std::int64_t>(st.st_size);
  info.modified = LocalDateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                                tm.tm_min,         tm.tm_sec,     static_cast<int>(st.st_mtim.tv_nsec / 1000000)};
  return info;
}

}  // namespace platform
