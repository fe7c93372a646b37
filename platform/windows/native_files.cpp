// Files and directories by native path, through the wide-character API.
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/error.h"
#include "platform/file.h"
#include "platform/windows/wide.h"

namespace platform {

namespace {

// The reason comes from errno, so a caller that failed in a Windows call must set errno first.
[[noreturn]] void fail(const std::string& path, const std::string& what) {
  throw Error(path + ": " + what + " (" + std::strerror(errno) + ")");
}

// The result ends in a backslash in both cases, so a name can be appended directly. On success n
// leaves out the terminating null; a value above MAX_PATH is the size that would have been needed.
std::string temp_folder() {
  wchar_t buf[MAX_PATH + 1];
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, buf);
  if (n == 0 || n > MAX_PATH) return ".\\";
  return win::narrow(std::wstring_view(buf, n));
}

}  // namespace

bool native_file_exists(const std::string& native_path) {
  return ::GetFileAttributesW(win::widen(native_path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// CreateDirectoryW fails on an existing name, so a name returned here was created by this very
// call. With a seed of 5000 the numbers tried are 5000, 12919, 20838 and so on, up to 1000 of
// them.
std::string create_private_directory(const std::string& prefix) {
  const std::string base = temp_folder();
  const DWORD seed = ::GetCurrentProcessId() ^ ::GetTickCount();
  for (DWORD i = 0; i < 1000; ++i) {
    const std::string name = base + prefix + std::to_string(seed + i * 7919u);
    if (::CreateDirectoryW(win::widen(name).c_str(), nullptr)) return name;
    // A taken name leads to the next number; another error would meet every name alike, so it ends
    // the search.
    if (::GetLastError() != ERROR_ALREADY_EXISTS) {
      win::set_errno(::GetLastError());
      fail(name, "cannot create directory");
    }
  }
  errno = EEXIST;
  fail(base + prefix, "cannot create directory");
}

// Works depth first, because RemoveDirectoryW takes an empty directory only. Failures are not
// reported: what cannot be deleted stays, together with the directories above it.
void remove_directory_tree(const std::string& native_path) {
  const std::wstring dir = win::widen(native_path);
  WIN32_FIND_DATAW entry;
  HANDLE find = ::FindFirstFileW((dir + L"\\*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      // In a do-while loop continue still runs the condition, so the search moves on to the next
      // entry.
      if (name == L"." || name == L"..") continue;
      const std::wstring full = dir + L"\\" + name;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        remove_directory_tree(win::narrow(full));
      } else {
        // DeleteFileW refuses a read-only file.
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ::SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(full.c_str());
      }
    } while (::FindNextFileW(find, &entry));
    ::FindClose(find);
  }
  ::RemoveDirectoryW(dir.c_str());
}

}  // namespace platform
