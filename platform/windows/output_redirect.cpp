// A standard stream sent to a file: both the C library's descriptor and the
// Windows standard handle (which console_write uses) are pointed at it.
#include "platform/output_redirect.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/error.h"
#include "platform/windows/wide.h"

namespace platform {

namespace {

DWORD std_handle_id(int stream) { return stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE; }

}  // namespace

OutputRedirect::OutputRedirect(StandardStream stream, const std::string& native_path)
    : stream_(static_cast<int>(stream)) {
  const int fd = ::_wopen(win::widen(native_path).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0644);
  if (fd < 0) throw Error("cannot write " + native_path + ": " + std::strerror(errno));
  std::fflush(nullptr);
  saved_ = ::_dup(stream_);
  ::_dup2(fd, stream_);
  ::_close(fd);
  saved_handle_ = reinterpret_cast<std::intptr_t>(::GetStdHandle(std_handle_id(stream_)));
  ::SetStdHandle(std_handle_id(stream_), reinterpret_cast<HANDLE>(::_get_osfhandle(stream_)));
}

OutputRedirect::~OutputRedirect() {
  std::fflush(nullptr);
  ::SetStdHandle(std_handle_id(stream_), reinterpret_cast<HANDLE>(saved_handle_));
  if (saved_ >= 0) {
    ::_dup2(saved_, stream_);
    ::_close(saved_);
  }
}

}  // namespace platform
