// Calls made while a table's append lock is held.
#include "append_lock_watch.h"

#include <algorithm>
#include <filesystem>

#include "platform/open_file.h"
#include "xbase/lock_scheme.h"

namespace testsupport {

namespace {

// The file system that does the actual work; calls go to it directly, so they don't pass through
// the watch again.
platform::FileSystem& real() { return platform::os_file_system(); }

std::string lower(std::string s) {
  // The unsigned char parameter matters: tolower is undefined for negative values, which bytes
  // above 127 would be where char is signed.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The path without its extension, in lower case: the same for a table's
// .dbf, .cdx and .fpt files.
std::string table_of(const std::string& path) {
  // The directory stays in the result: /l02/SE_PROD.DBF and /l02/se_prod.cdx both give
  // /l02/se_prod, while the table of that name in /l03 remains a different one.
  return lower(std::filesystem::path(path).replace_extension().string());
}

// Offset and length must both equal one of the two append ranges, so locks on other ranges of the
// table don't count as appending.
bool is_append_lock(const std::string& path, std::uint64_t off, std::uint64_t len) {
  if (lower(std::filesystem::path(path).extension().string()) != ".dbf") return false;
  for (const xbase::lock_scheme::Range r : {xbase::lock_scheme::kCdxAppendLock, xbase::lock_scheme::kPlainAppendLock})
    if (r.offset == off && r.length == len) return true;
  return false;
}

}  // namespace

std::vector<std::string> AppendLockWatch::intrusions(const std::string& table) const {
  std::lock_guard<std::mutex> g(mu_);
  std::vector<std::string> out;
  for (const auto& [appending, what] : seen_) {
    const std::string name = std::filesystem::path(appending).filename().string();
    if (table.empty() || lower(name) == lower(table)) out.push_back(name + ": " + what);
  }
  return out;
}

// Expects the caller to hold mu_, because it may add to paths_. The looked-up path is kept for
// later calls on the same descriptor.
std::string AppendLockWatch::path_of(int fd) {
  auto it = paths_.find(fd);
  if (it != paths_.end()) return it->second;
  // A file opened before this file system was installed.
  return paths_[fd] = platform::open_file_path(fd);
}

// The caller holds mu_, which is not recursive, so it is not taken here. Without a held append
// lock the loop does nothing; with locks on two tables, a call on a third file is noted twice,
// once for each.
void AppendLockWatch::look_at(const std::string& path, const char* call) {
  for (const auto& [fd, appending] : appending_) {
    if (table_of(appending) != table_of(path))
      seen_.emplace_back(appending, std::string(call) + " " + std::filesystem::path(path).filename().string());
  }
}

void AppendLockWatch::look(int fd, const char* call) { look_at(path_of(fd), call); }

int AppendLockWatch::open(const char* native_path, bool create, platform::Sharing sharing) {
  // Held across the real open so that the descriptor's path is stored before another thread's call
  // can look it up. The attempt is noted even if opening fails.
  std::lock_guard<std::mutex> g(mu_);
  look_at(native_path, create ? "create" : "open");
  const int fd = real().open(native_path, create, sharing);
  if (fd >= 0) paths_[fd] = native_path;
  return fd;
}

std::int64_t AppendLockWatch::pread(int fd, void* buf, std::size_t n, std::uint64_t off) {
  {
    // The mutex covers only the bookkeeping. The transfer itself runs outside it, so threads don't
    // wait for one another's reads; the other calls with an inner block work the same way.
    std::lock_guard<std::mutex> g(mu_);
    look(fd, "read");
  }
  return real().pread(fd, buf, n, off);
}

std::int64_t AppendLockWatch::pwrite(int fd, const void* buf, std::size_t n, std::uint64_t off) {
  {
    std::lock_guard<std::mutex> g(mu_);
    look(fd, "write");
  }
  return real().pwrite(fd, buf, n, off);
}

int AppendLockWatch::size(int fd, std::uint64_t* out) {
  {
    std::lock_guard<std::mutex> g(mu_);
    look(fd, "size");
  }
  return real().size(fd, out);
}

int AppendLockWatch::truncate(int fd, std::uint64_t size) {
  {
    std::lock_guard<std::mutex> g(mu_);
    look(fd, "truncate");
  }
  return real().truncate(fd, size);
}

int AppendLockWatch::sync(int fd) {
  {
    std::lock_guard<std::mutex> g(mu_);
    look(fd, "sync");
  }
  return real().sync(fd);
}

int AppendLockWatch::close(int fd) {
  // Held until the real close returns. The system may hand the number out again at once, and a
  // late erase would then remove the new file's entry.
  std::lock_guard<std::mutex> g(mu_);
  look(fd, "close");
  paths_.erase(fd);
  // Closing ends the descriptor's locks too, so it must not go on counting as appending.
  appending_.erase(fd);
  return real().close(fd);
}

int AppendLockWatch::flock(int fd, platform::FileLock lock) {
  {
    std::lock_guard<std::mutex> g(mu_);
    look(fd, "lock");
  }
  return real().flock(fd, lock);
}

int AppendLockWatch::lock_range(int fd, platform::RangeLock kind, std::uint64_t off, std::uint64_t len, bool wait) {
  std::lock_guard<std::mutex> g(mu_);
  const std::string path = path_of(fd);
  const bool append_lock = is_append_lock(path, off, len);
  // The entry goes before the real unlock and is added below only after a successful exclusive
  // lock, so a refused attempt never makes later calls look like intrusions.
  if (append_lock && kind == platform::RangeLock::Unlock) appending_.erase(fd);
  look_at(path, kind == platform::RangeLock::Unlock ? "unlock" : "lock");
  const int rc = real().lock_range(fd, kind, off, len, wait);
  if (append_lock && kind == platform::RangeLock::Exclusive && rc == 0) appending_[fd] = path;
  return rc;
}

int AppendLockWatch::rename(const char* from_native_path, const char* to_native_path) {
  {
    std::lock_guard<std::mutex> g(mu_);
    // Judged by the target name alone: a temporary file renamed onto the appending table's own
    // .cdx is not noted.
    look_at(to_native_path, "rename");
  }
  return real().rename(from_native_path, to_native_path);
}

int AppendLockWatch::remove(const char* native_path) {
  {
    std::lock_guard<std::mutex> g(mu_);
    look_at(native_path, "remove");
  }
  return real().remove(native_path);
}

int AppendLockWatch::sync_directory(const char* native_path) {
  {
    std::lock_guard<std::mutex> g(mu_);
    // A directory's path never equals that of a table inside it, so syncing even the appending
    // table's own directory is noted.
    look_at(native_path, "sync");
  }
  return real().sync_directory(native_path);
}

}  // namespace testsupport
