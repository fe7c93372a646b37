// Lost writes, as after a kill or a power cut.
#include "crash_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <stdexcept>
#include <utility>

namespace testsupport {

namespace {

platform::FileSystem& real() { return platform::os_file_system(); }

std::uint64_t file_size(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// The device and inode numbers of an open file (CrashFileSystem::Inode).
std::pair<std::uint64_t, std::uint64_t> device_and_inode(int fd) {
  struct stat st {};
  ::fstat(fd, &st);
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::vector<std::uint8_t> bytes_at(int fd, std::uint64_t off, std::uint64_t n) {
  std::vector<std::uint8_t> b(n);
  ssize_t r = n ? ::pread(fd, b.data(), n, static_cast<off_t>(off)) : 0;
  b.resize(r > 0 ? static_cast<std::size_t>(r) : 0);
  return b;
}

void put_bytes(int fd, std::uint64_t off, const std::vector<std::uint8_t>& b) {
  if (!b.empty() && ::pwrite(fd, b.data(), b.size(), static_cast<off_t>(off)) != static_cast<ssize_t>(b.size()))
    throw std::runtime_error("crash file system: cannot restore bytes");
}

void set_size(int fd, std::uint64_t size) {
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) throw std::runtime_error("crash file system: cannot resize");
}

}  // namespace

std::uint64_t CrashFileSystem::writes() const {
  std::lock_guard<std::mutex> g(mu_);
  return writes_;
}

bool CrashFileSystem::crashed() const {
  std::lock_guard<std::mutex> g(mu_);
  return crashed_;
}

std::string CrashFileSystem::crash_point() const {
  std::lock_guard<std::mutex> g(mu_);
  return crash_point_;
}

CrashFileSystem::Inode CrashFileSystem::inode_of(int fd) {
  auto it = fds_.find(fd);
  if (it != fds_.end()) return it->second;
  // A file opened before this file system was installed.
  const Inode id = device_and_inode(fd);
  fds_[fd] = id;
  FileState& f = files_[id];
  if (f.path.empty()) {
    char buf[4096];
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    if (n > 0) f.path.assign(buf, static_cast<std::size_t>(n));
  }
  return id;
}

bool CrashFileSystem::admit_write(int fd, const char* what, std::uint64_t off, std::uint64_t len) {
  if (crashed_) {
    errno = EIO;
    return false;
  }
  ++writes_;
  if (writes_ != plan_.crash_at) return true;
  crashed_ = true;
  std::string path = fd >= 0 ? files_[inode_of(fd)].path : std::string(what);
  crash_point_ = path + " " + (fd >= 0 ? what : "create") + " @" + std::to_string(off) + " +" + std::to_string(len);
  if (plan_.lose_unsynced) power_cut();
  errno = EIO;
  return false;
}

void CrashFileSystem::record(int fd, Change change) {
  if (!plan_.lose_unsynced) return;
  files_[inode_of(fd)].unsynced.push_back(std::move(change));
}

int CrashFileSystem::open(const char* native_path, bool create, platform::Sharing) {
  std::lock_guard<std::mutex> g(mu_);
  if (create && !admit_write(-1, native_path, 0, 0)) return -1;
  // A create is an open and a truncation to nothing, so that a power cut can
  // bring back what an existing file held.
  int fd = ::open(native_path, O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
  if (fd < 0) return -1;
  const Inode id = device_and_inode(fd);
  fds_[fd] = id;
  files_[id].path = native_path;
  if (create) {
    std::uint64_t old = file_size(fd);
    if (old > 0) {
      Change c;
      c.old_bytes = bytes_at(fd, 0, old);
      c.old_size = old;
      c.is_truncate = true;
      c.new_size = 0;
      record(fd, std::move(c));
      set_size(fd, 0);
    }
  }
  return fd;
}

std::int64_t CrashFileSystem::pread(int fd, void* buf, std::size_t n, std::uint64_t off) { return real().pread(fd, buf, n, off); }

std::int64_t CrashFileSystem::pwrite(int fd, const void* buf, std::size_t n, std::uint64_t off) {
  std::lock_guard<std::mutex> g(mu_);
  if (!admit_write(fd, "write", off, n)) return -1;
  if (plan_.lose_unsynced) {
    Change c;
    c.off = off;
    c.old_size = file_size(fd);
    if (off < c.old_size) c.old_bytes = bytes_at(fd, off, std::min<std::uint64_t>(n, c.old_size - off));
    const auto* p = static_cast<const std::uint8_t*>(buf);
    c.new_bytes.assign(p, p + n);
    record(fd, std::move(c));
  }
  return real().pwrite(fd, buf, n, off);
}

int CrashFileSystem::size(int fd, std::uint64_t* out) { return real().size(fd, out); }

int CrashFileSystem::truncate(int fd, std::uint64_t size) {
  std::lock_guard<std::mutex> g(mu_);
  if (!admit_write(fd, "truncate", size, 0)) return -1;
  if (plan_.lose_unsynced) {
    Change c;
    c.off = size;
    c.old_size = file_size(fd);
    if (size < c.old_size) c.old_bytes = bytes_at(fd, size, c.old_size - size);
    c.is_truncate = true;
    c.new_size = size;
    record(fd, std::move(c));
  }
  return real().truncate(fd, size);
}

int CrashFileSystem::sync(int fd) {
  std::lock_guard<std::mutex> g(mu_);
  if (crashed_) {
    errno = EIO;
    return -1;
  }
  // What is synced is what a power cut keeps; the disk itself need not be
  // asked (a test's files outlive no power cut).
  if (plan_.lose_unsynced) files_[inode_of(fd)].unsynced.clear();
  return 0;
}

int CrashFileSystem::close(int fd) {
  std::lock_guard<std::mutex> g(mu_);
  fds_.erase(fd);
  return real().close(fd);
}

int CrashFileSystem::flock(int fd, platform::FileLock lock) { return real().flock(fd, lock); }

int CrashFileSystem::lock_range(int fd, platform::RangeLock kind, std::uint64_t off, std::uint64_t len, bool wait) {
  return real().lock_range(fd, kind, off, len, wait);
}

void CrashFileSystem::power_cut() {
  std::mt19937_64 rng(plan_.seed);
  std::bernoulli_distribution lost(plan_.loss_chance);
  for (auto& [id, f] : files_) {
    if (f.unsynced.empty()) continue;
    int fd = ::open(f.path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) continue;  // removed since
    if (device_and_inode(fd) != id) {
      ::close(fd);  // the name now holds another file
      continue;
    }
    // Back to the synced state, then forward again through the kept writes.
    for (auto c = f.unsynced.rbegin(); c != f.unsynced.rend(); ++c) {
      put_bytes(fd, c->off, c->old_bytes);
      set_size(fd, c->old_size);
    }
    for (const Change& c : f.unsynced) {
      if (lost(rng)) continue;
      if (c.is_truncate)
        set_size(fd, c.new_size);
      else
        put_bytes(fd, c.off, c.new_bytes);
    }
    f.unsynced.clear();
    ::close(fd);
  }
}

}  // namespace testsupport
