/*
 * Tells which file an open descriptor refers to, by identity or by path, asking Windows through
 * the handle.
 */
#include "platform/open_file.h"

#include "platform/windows/wide.h"

#include <cstdint>
#include <vector>

namespace platform {
namespace {

// The int holds the handle value itself, not a C runtime descriptor, so _get_osfhandle plays no
// part.
HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd)); }

}  // namespace

// Volume serial number and 64-bit file index; {0, 0} means that the identity could not be read.
std::pair<std::uint64_t, std::uint64_t> open_file_identity(int fd) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle_of(fd), &info)) return {0, 0};
  return {info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

std::string open_file_path(int fd) {
  std::vector<wchar_t> buf(32768);
  const DWORD n = ::GetFinalPathNameByHandleW(handle_of(fd), buf.data(), static_cast<DWORD>(buf.size()),
                                              FILE_NAME_NORMALIZED);
  // A result of at least the buffer's size is the length needed, not a path.
  if (n == 0 || n >= buf.size()) return {};
  std::wstring_view path(buf.data(), n);
  if (path.substr(0, 4) == L"\\\\?\\") path.remove_prefix(4);  // "\\?\C:\..."
  return win::narrow(path);
}

}  // namespace platform
