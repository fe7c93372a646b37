// Mapping of Windows path texts onto a POSIX machine, with names matched
// without regard to letter case at every component.
#include "platform/paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/error.h"
#include "platform/file_system.h"

namespace platform {
namespace {

// lstat() does not follow links, so a dangling symbolic link still counts as an existing name.
bool path_exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

bool is_directory(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The drive root: DRIVE_ROOT without trailing slashes ("" stands for "/").
std::string drive_root() {
  const char* env = std::getenv("DRIVE_ROOT");
  // Stripping turns "/data/" into "/data" and "/" into "", so that appending "/" and a component
  // never doubles the slash.
  std::string root = (env != nullptr && *env != '\0') ? env : "/";
  while (!root.empty() && root.back() == '/') root.pop_back();
  return root;
}

// Empty parts are dropped, so "ftp\\rec\" gives "ftp" and "rec"; native_path() therefore notes a
// trailing separator by itself.
std::vector<std::string> split_components(std::string_view text) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : text) {
    if (c == '/' || c == '\\') {
      if (!current.empty()) parts.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) parts.push_back(current);
  return parts;
}

// The spelling under which `name` exists in `dir` (a native directory path,
// "" for the working directory), or `name` itself when nothing matches.
std::string match_component(const std::string& dir, const std::string& name) {
  const std::string prefix = dir.empty() ? std::string() : (dir == "/" ? dir : dir + "/");
  // The exact spelling is tried first, which saves scanning the directory and lets it win even
  // where other spellings would be ambiguous.
  if (name == "." || name == ".." || path_exists(prefix + name)) return name;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  // A directory that cannot be listed is treated like one without a match.
  if (d == nullptr) return name;
  std::vector<std::string> matches;
  while (dirent* entry = ::readdir(d)) {
    if (names_match(entry->d_name, name)) matches.emplace_back(entry->d_name);
  }
  ::closedir(d);
  if (matches.empty()) return name;
  if (matches.size() > 1) {
    throw Error(prefix + name + ": ambiguous name, both " + prefix + matches[0] + " and " + prefix +
                matches[1] + " match it without regard to letter case");
  }
  return matches[0];
}

}  // namespace

std::string native_path(std::string_view windows_path) {
  std::string_view rest = windows_path;
  bool anchored = false;
  // The drive letter itself is discarded: "c:\x" and "d:\x" map to the same file, and "c:x" is
  // anchored at the root too.
  if (rest.size() >= 2 && rest[1] == ':' &&
      ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
    rest.remove_prefix(2);
    anchored = true;
  } else if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) {
    anchored = true;
  }
  const bool trailing_separator = !rest.empty() && (rest.back() == '\\' || rest.back() == '/');

  std::string result;
  if (anchored) result = drive_root();
  bool resolving = true;  // false once a component does not exist
  for (const std::string& part : split_components(rest)) {
    // An empty result means the file-system root when anchored, but the working directory
    // otherwise.
    const std::string dir = anchored && result.empty() ? "/" : result;
    std::string spelled = part;
    if (resolving) {
      spelled = match_component(dir, part);
      const std::string next = (dir.empty() ? std::string() : (dir == "/" ? dir : dir + "/")) + spelled;
      // Once a component is missing, those after it are appended as spelled, without any directory
      // lookups.
      if (!path_exists(next)) resolving = false;
    }
    // The first relative component gets no slash in front; with one, "ftp\rec" would turn into an
    // absolute path.
    if (result.empty() && !anchored) {
      result = spelled;
    } else {
      result += "/" + spelled;
    }
  }
  // Covers "c:\" when the drive root is "/", which drive_root() returns as an empty string.
  if (anchored && result.empty()) return "/";
  // With DRIVE_ROOT "/data" and a folder "ftp" on disk, "C:\FTP\" ends up as "/data/ftp/".
  if (trailing_separator && !result.empty() && result.back() != '/') result += '/';
  return result;
}

bool exists(std::string_view windows_path) {
  const std::string p = native_path(windows_path);
  // An empty path text stays empty and names nothing.
  return !p.empty() && path_exists(p);
}

bool remove_file(std::string_view windows_path) {
  const std::string p = native_path(windows_path);
  // Directories, including links to them, are turned down before the removal is tried.
  if (p.empty() || is_directory(p)) return false;
  return file_system().remove(p.c_str()) == 0;
}

std::string executable_path() {
  std::vector<char> buf(4096);
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n < 0) throw Error(std::string("/proc/self/exe: cannot read the executable's path: ") + std::strerror(errno));
  // readlink does not terminate the text, so the returned length decides where it ends.
  return std::string(buf.data(), static_cast<std::size_t>(n));
}

}  // namespace platform
