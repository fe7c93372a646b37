// A file system that passes every call to the real one, except writes to
// the files whose path holds a given text: either every write from the first
// one to such a file on (a process killed there: nothing more reaches any
// file), or only the writes past the end of such a file (a full disk:
// appends fail, writes in place succeed). Failed writes raise EIO/ENOSPC.
#pragma once

#include <cerrno>
#include <map>
#include <string>

#include "support/forwarding_file_system.h"

namespace testsupport {

class FailingWrites final : public ForwardingFileSystem {
 public:
  enum class Mode { KilledAtFirstWrite, FullDisk };
  FailingWrites(std::string path_part, Mode mode) : part_(std::move(path_part)), mode_(mode) {}

  bool failed() const { return failed_; }

  int open(const char* p, bool create, platform::Sharing sharing) override {
    const int fd = real().open(p, create, sharing);
    if (fd >= 0) paths_[fd] = p;
    return fd;
  }
  std::int64_t pwrite(int fd, const void* b, std::size_t n, std::uint64_t off) override {
    const bool named = paths_[fd].find(part_) != std::string::npos;
    if (mode_ == Mode::KilledAtFirstWrite && named) dead_ = true;
    if (dead_) return fail_with(EIO);
    std::uint64_t size = 0;
    if (mode_ == Mode::FullDisk && named && real().size(fd, &size) == 0 && off + n > size) return fail_with(ENOSPC);
    return real().pwrite(fd, b, n, off);
  }
  int truncate(int fd, std::uint64_t size) override { return dead_ ? fail_with(EIO) : real().truncate(fd, size); }
  int close(int fd) override {
    paths_.erase(fd);
    return real().close(fd);
  }
  int rename(const char* from, const char* to) override { return dead_ ? fail_with(EIO) : real().rename(from, to); }
  int remove(const char* p) override { return dead_ ? fail_with(EIO) : real().remove(p); }

 private:
  int fail_with(int error) {
    failed_ = true;
    errno = error;
    return -1;
  }

  std::string part_;
  Mode mode_;
  bool dead_ = false;
  bool failed_ = false;
  std::map<int, std::string> paths_;
};

}  // namespace testsupport
