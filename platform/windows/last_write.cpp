// A file's last write set from a local date and time, turned into UTC with
// the machine's present offset (the inverse of file_info's conversion).
#include "platform/windows/wide.h"

#include "platform/error.h"
#include "platform/fileinfo.h"

namespace platform {

void set_last_write(const std::string& native_path, const LocalDateTime& when) {
  SYSTEMTIME t{};
  t.wYear = static_cast<WORD>(when.year);
  t.wMonth = static_cast<WORD>(when.month);
  t.wDay = static_cast<WORD>(when.day);
  t.wHour = static_cast<WORD>(when.hour);
  t.wMinute = static_cast<WORD>(when.minute);
  t.wSecond = static_cast<WORD>(when.second);
  t.wMilliseconds = static_cast<WORD>(when.millisecond);
  FILETIME local, utc;
  const HANDLE h = ::CreateFileW(win::widen(native_path).c_str(), FILE_WRITE_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  const bool done = h != INVALID_HANDLE_VALUE && ::SystemTimeToFileTime(&t, &local) &&
                    ::LocalFileTimeToFileTime(&local, &utc) && ::SetFileTime(h, nullptr, nullptr, &utc);
  const DWORD error = ::GetLastError();
  if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  if (!done) {
    throw Error("cannot set the last write of " + native_path + " (Windows error " + std::to_string(error) + ")");
  }
}

}  // namespace platform
