/*
 * Asks the system about an open descriptor: fstat for the identity, the /proc/self/fd link for the
 * path.
 */
#include "platform/open_file.h"

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::pair<std::uint64_t, std::uint64_t> open_file_identity(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {0, 0};
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::string open_file_path(int fd) {
  char buf[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  // readlink adds no terminating zero, so the string is built from the returned length.
  const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace platform
