// Small text files through the wide-character API, shared with every other
// open while in use.
#include "platform/textfile.h"

#include <io.h>

#include <cerrno>
#include <cstring>

#include "platform/error.h"
#include "platform/windows/wide.h"

namespace platform {

namespace {

// Others may read, write, rename or delete the file while it is open here.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE open_for(const std::string& native_path, DWORD access, DWORD disposition) {
  return ::CreateFileW(win::widen(native_path).c_str(), access, kShareAll, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// WriteFile may take fewer bytes than offered, so the rest is offered again. A write of 0 bytes
// counts as a failure, or the loop might never end. Empty input succeeds without a write.
bool write_handle(HANDLE h, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD put = 0;
    if (!::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) || put == 0) return false;
    bytes.remove_prefix(put);
  }
  return true;
}

bool write_and_close(HANDLE h, std::string_view bytes) {
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = write_handle(h, bytes);
  // CloseHandle stands first, so that the handle is closed after a failed write too.
  return ::CloseHandle(h) && ok;
}

}  // namespace

// The handle belongs to the descriptor and is left open.
bool write_all(int fd, std::string_view bytes) {
  const auto h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  return h != INVALID_HANDLE_VALUE && write_handle(h, bytes);
}

// A missing file or folder gives nullopt, an empty file an empty string, and any other failure
// throws.
std::optional<std::string> read_whole_file(const std::string& native_path) {
  const HANDLE h = open_for(native_path, GENERIC_READ, OPEN_EXISTING);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = ::GetLastError();
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return std::nullopt;
    win::set_errno(e);
    throw Error(native_path + ": cannot open for reading: " + std::strerror(errno));
  }
  std::string contents;
  char buf[4096];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(h, buf, sizeof buf, &got, nullptr)) {
      win::set_errno(::GetLastError());
      // Kept aside, since the calls before the throw may change errno.
      const int err = errno;
      ::CloseHandle(h);
      throw Error(native_path + ": cannot read: " + std::strerror(err));
    }
    // A successful read of 0 bytes marks the end of the file.
    if (got == 0) break;
    contents.append(buf, got);
  }
  ::CloseHandle(h);
  return contents;
}

// OPEN_ALWAYS leaves an existing file's contents alone, so the call also succeeds on a file that
// is not empty.
bool create_empty_file(const std::string& native_path) {
  const HANDLE h = open_for(native_path, GENERIC_WRITE, OPEN_ALWAYS);
  return h != INVALID_HANDLE_VALUE && ::CloseHandle(h);
}

// CREATE_ALWAYS empties an existing file as it opens it, before the first byte is written.
bool replace_file(const std::string& native_path, std::string_view bytes) {
  return write_and_close(open_for(native_path, GENERIC_WRITE, CREATE_ALWAYS), bytes);
}

// With append access alone every write goes to the end of the file in one
// step, so lines of two processes never overwrite each other.
bool append_to_file(const std::string& native_path, std::string_view bytes) {
  return write_and_close(open_for(native_path, FILE_APPEND_DATA | SYNCHRONIZE, OPEN_ALWAYS), bytes);
}

}  // namespace platform
