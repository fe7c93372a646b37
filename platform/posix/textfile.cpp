// Small text files through plain POSIX calls.
#include "platform/textfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/error.h"

namespace platform {

bool write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  // write may take fewer bytes than asked: if 4096 of 10000 are taken, p moves on by 4096 and 5904
  // are left. Empty input makes no call and succeeds.
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::string> read_whole_file(const std::string& native_path) {
  const int fd = ::open(native_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file is an ordinary answer here; other failures, such as denied permission, raise
    // an Error.
    if (errno == ENOENT) return std::nullopt;
    throw Error(native_path + ": cannot open for reading: " + std::strerror(errno));
  }
  std::string contents;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, because close may overwrite errno before the message is built.
      const int err = errno;
      ::close(fd);
      throw Error(native_path + ": cannot read: " + std::strerror(err));
    }
    if (n == 0) break;
    contents.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return contents;
}

bool create_empty_file(const std::string& native_path) {
  // Without O_TRUNC an existing file keeps its contents; it must still be open to writing for the
  // result to be true.
  const int fd = ::open(native_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool replace_file(const std::string& native_path, std::string_view bytes) {
  const int fd = ::open(native_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool ok = write_all(fd, bytes);
  // close stands first so that the descriptor is released even after a failed write; its own
  // result counts too, since some file systems report a write error only then.
  return ::close(fd) == 0 && ok;
}

bool append_to_file(const std::string& native_path, std::string_view bytes) {
  // O_APPEND makes the kernel move to the current end of the file at each write, whatever other
  // processes have added meanwhile.
  const int fd = ::open(native_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool ok = write_all(fd, bytes);
  return ::close(fd) == 0 && ok;
}

}  // namespace platform
