// Syncing a directory, so that files removed from it stay removed.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/error.h"
#include "platform/file.h"

namespace platform {

void sync_directory(const std::string& native_path) {
  const int fd = ::open(native_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw Error(native_path + ": cannot open the directory (" + std::strerror(errno) + ")");
  const int rc = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (rc != 0) throw Error(native_path + ": cannot flush the directory to disk (" + std::strerror(err) + ")");
}

}  // namespace platform
