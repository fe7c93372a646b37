// Syncing a directory, so that files created, renamed or removed in it stay
// so, through the current file system.
#include <cerrno>
#include <cstring>

#include "platform/error.h"
#include "platform/file.h"
#include "platform/file_system.h"

namespace platform {

void sync_directory(const std::string& native_path) {
  if (file_system().sync_directory(native_path.c_str()) != 0)
    throw Error(native_path + ": cannot flush the directory to disk (" + std::strerror(errno) + ")");
}

}  // namespace platform
