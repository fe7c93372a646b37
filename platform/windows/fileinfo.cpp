// Size and last-write time of a file. The time is turned into local time with
// the machine's present offset from UTC (FileTimeToLocalFileTime), as the
// Windows file listings and the stores' applications show it.
#include "platform/fileinfo.h"

#include <string>

#include "platform/paths.h"
#include "platform/windows/wide.h"

namespace platform {

std::optional<FileInfo> file_info(std::string_view windows_path) {
  const std::string p = native_path(windows_path);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (p.empty() || !::GetFileAttributesExW(win::widen(p).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  FILETIME local;
  SYSTEMTIME t;
  if (!::FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) || !::FileTimeToSystemTime(&local, &t))
    return std::nullopt;
  FileInfo info;
  info.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
  info.modified = LocalDateTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
  return info;
}

}  // namespace platform
