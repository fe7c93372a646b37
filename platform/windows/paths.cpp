// Windows path texts on Windows: they name the real drive and folders, and
// Windows itself matches names without regard to letter case. DRIVE_ROOT,
// when set, still places drive-rooted paths under that folder.
#include "platform/paths.h"

#include <cstdlib>

#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/windows/wide.h"

namespace platform {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// DRIVE_ROOT without trailing separators; empty when unset.
std::string drive_root() {
  const char* env = std::getenv("DRIVE_ROOT");
  std::string root = env != nullptr ? env : "";
  while (!root.empty() && is_separator(root.back())) root.pop_back();
  return root;
}

DWORD attributes(const std::string& p) { return ::GetFileAttributesW(win::widen(p).c_str()); }

}  // namespace

std::string native_path(std::string_view windows_path) {
  std::string_view rest = windows_path;
  const bool has_drive = rest.size() >= 2 && rest[1] == ':' &&
                         ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'));
  const bool anchored = has_drive || (!rest.empty() && is_separator(rest[0]) &&
                                      !(rest.size() >= 2 && is_separator(rest[1])));  // not a \\server\share
  const std::string root = drive_root();
  std::string result;
  if (anchored && !root.empty()) {
    if (has_drive) rest.remove_prefix(2);
    result = root;
    if (rest.empty() || !is_separator(rest[0])) result += '\\';
  }
  for (char c : rest) result += c == '/' ? '\\' : c;
  return result;
}

bool exists(std::string_view windows_path) {
  const std::string p = native_path(windows_path);
  return !p.empty() && attributes(p) != INVALID_FILE_ATTRIBUTES;
}

bool remove_file(std::string_view windows_path) {
  const std::string p = native_path(windows_path);
  if (p.empty()) return false;
  const DWORD a = attributes(p);
  if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY)) return false;
  return file_system().remove(p.c_str()) == 0;
}

std::string executable_path() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) throw Error("cannot read the executable's path (Windows error " + std::to_string(::GetLastError()) + ")");
    if (n < buf.size()) return win::narrow(std::wstring_view(buf.data(), n));
    buf.resize(buf.size() * 2);
  }
}

}  // namespace platform
