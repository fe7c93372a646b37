// Files and directories by native path, through the POSIX calls.
#include "platform/file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/error.h"

namespace platform {

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& what) {
  throw Error(path + ": " + what + " (" + std::strerror(errno) + ")");
}

}  // namespace

bool native_file_exists(const std::string& native_path) {
  struct stat st;
  // stat() follows symbolic links, so a link whose target is missing counts as not existing.
  return ::stat(native_path.c_str(), &st) == 0;
}

std::string create_private_directory(const std::string& prefix) {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  // mkdtemp needs the six trailing X characters and overwrites them in place, so templ ends up
  // holding the name of the directory it made.
  std::string templ = (base / (prefix + "XXXXXX")).string();
  if (::mkdtemp(templ.data()) == nullptr) fail(templ, "cannot create directory");
  return templ;
}

void remove_directory_tree(const std::string& native_path) {
  std::error_code ec;
  // The error_code overload does not throw for file-system errors, and a missing directory is
  // simply nothing to remove.
  std::filesystem::remove_all(native_path, ec);
}

}  // namespace platform
