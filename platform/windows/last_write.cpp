// A file's last write set from a local date and time.
#include <string>

#include "platform/error.h"
#include "platform/fileinfo.h"
#include "platform/windows/wide.h"

namespace platform {

void set_last_write(const std::string& native_path, const LocalDateTime& when) {
  // wDayOfWeek stays zero, as SystemTimeToFileTime ignores it.
  SYSTEMTIME t{};
  t.wYear = static_cast<WORD>(when.year);
  t.wMonth = static_cast<WORD>(when.month);
  t.wDay = static_cast<WORD>(when.day);
  t.wHour = static_cast<WORD>(when.hour);
  t.wMinute = static_cast<WORD>(when.minute);
  t.wSecond = static_cast<WORD>(when.second);
  t.wMilliseconds = static_cast<WORD>(when.millisecond);
  FILETIME local, utc;
  // The inverse of the conversion file_info() makes.
  const bool converted = ::SystemTimeToFileTime(&t, &local) && ::LocalFileTimeToFileTime(&local, &utc);
  // The right to write attributes is enough for SetFileTime, so the data is not opened for
  // writing. FILE_FLAG_BACKUP_SEMANTICS lets CreateFileW open a directory too, and OPEN_EXISTING
  // keeps a missing path from being created.
  const HANDLE h = ::CreateFileW(win::widen(native_path).c_str(), FILE_WRITE_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // The two null arguments leave the creation and last-access times as they are.
  const bool ok = converted && h != INVALID_HANDLE_VALUE && ::SetFileTime(h, nullptr, nullptr, &utc);
  // Read before CloseHandle, which may replace the thread's last error.
  const DWORD error = ::GetLastError();
  if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  if (!ok) throw Error("cannot set the last write of " + native_path + " (Windows error " + std::to_string(error) + ")");
}

}  // namespace platform
