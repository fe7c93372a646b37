/*
 * Swaps a standard descriptor for a file and back: the constructor saves a duplicate of the
 * original, and the destructor puts it back.
 */
#include "platform/output_redirect.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/error.h"

namespace platform {

OutputRedirect::OutputRedirect(StandardStream stream, const std::string& native_path)
    : stream_(static_cast<int>(stream)) {
  const int fd = ::open(native_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw Error("cannot write " + native_path + ": " + std::strerror(errno));
  // Text buffered so far must reach the old target before the descriptor changes.
  std::fflush(nullptr);
  saved_ = ::fcntl(stream_, F_DUPFD_CLOEXEC, 0);
  ::dup2(fd, stream_);
  ::close(fd);
}

OutputRedirect::~OutputRedirect() {
  // Likewise, text still buffered belongs to the file.
  std::fflush(nullptr);
  ::dup2(saved_, stream_);
  ::close(saved_);
}

}  // namespace platform
