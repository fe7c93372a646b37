// Standard output or error sent to a file: the C runtime's descriptor is
// pointed at the file with _dup2, and the process's standard handle with
// SetStdHandle, so that both printf and WriteFile on the handle land there.
#include "platform/output_redirect.h"

#include "platform/windows/wide.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/error.h"

namespace platform {
namespace {

DWORD std_handle_of(int stream) { return stream == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE; }

}  // namespace

OutputRedirect::OutputRedirect(StandardStream stream, const std::string& native_path)
    : stream_(static_cast<int>(stream)) {
  const HANDLE file = ::CreateFileW(win::widen(native_path).c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    throw Error("cannot write " + native_path + " (Windows error " + std::to_string(::GetLastError()) + ")");
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_WRONLY | _O_BINARY);
  std::fflush(nullptr);
  saved_ = ::_dup(stream_);
  saved_handle_ = reinterpret_cast<std::intptr_t>(::GetStdHandle(std_handle_of(stream_)));
  ::_dup2(fd, stream_);
  ::_close(fd);
  ::SetStdHandle(std_handle_of(stream_), reinterpret_cast<HANDLE>(::_get_osfhandle(stream_)));
}

OutputRedirect::~OutputRedirect() {
  std::fflush(nullptr);
  if (saved_ >= 0) {
    ::_dup2(saved_, stream_);
    ::_close(saved_);
    ::SetStdHandle(std_handle_of(stream_), reinterpret_cast<HANDLE>(::_get_osfhandle(stream_)));
  } else {
    ::SetStdHandle(std_handle_of(stream_), reinterpret_cast<HANDLE>(saved_handle_));
  }
}

}  // namespace platform
