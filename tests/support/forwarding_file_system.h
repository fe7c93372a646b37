// A file system that hands every call to the operating system's own: test
// file systems derive from it and override only the calls they watch or fail.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/file_system.h"

namespace testsupport {

class ForwardingFileSystem : public platform::FileSystem {
 public:
  int open(const char* p, bool create, platform::Sharing sharing) override { return real().open(p, create, sharing); }
  std::int64_t pread(int fd, void* b, std::size_t n, std::uint64_t off) override { return real().pread(fd, b, n, off); }
  std::int64_t pwrite(int fd, const void* b, std::size_t n, std::uint64_t off) override {
    return real().pwrite(fd, b, n, off);
  }
  int size(int fd, std::uint64_t* out) override { return real().size(fd, out); }
  int truncate(int fd, std::uint64_t n) override { return real().truncate(fd, n); }
  int sync(int fd) override { return real().sync(fd); }
  int close(int fd) override { return real().close(fd); }
  int flock(int fd, platform::FileLock lock) override { return real().flock(fd, lock); }
  int lock_range(int fd, platform::RangeLock kind, std::uint64_t off, std::uint64_t len, bool wait) override {
    return real().lock_range(fd, kind, off, len, wait);
  }
  int rename(const char* from, const char* to) override { return real().rename(from, to); }
  int remove(const char* p) override { return real().remove(p); }
  int sync_directory(const char* p) override { return real().sync_directory(p); }

 protected:
  static platform::FileSystem& real() { return platform::os_file_system(); }
};

}  // namespace testsupport
