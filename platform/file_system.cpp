// The file system of the running machine (the POSIX calls, each counted) and
// the process's current file system, which starts as that one.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_system.h"
#include "platform/io_counters.h"

namespace platform {

namespace {

struct Counts {
  std::atomic<std::uint64_t> open{0}, pread{0}, pwrite{0}, fstat{0}, truncate{0}, fsync{0}, close{0}, flock{0},
      lock{0}, unlock{0};
};

constinit Counts counters;

Counts& counts() { return counters; }

inline void bump(std::atomic<std::uint64_t>& n) { n.fetch_add(1, std::memory_order_relaxed); }

class PosixFileSystem final : public FileSystem {
 public:
  int open(const char* native_path, bool create) override {
    bump(counts().open);
    int flags = O_RDWR | O_CLOEXEC;
    if (create) flags |= O_CREAT | O_TRUNC;
    return ::open(native_path, flags, 0666);
  }
  ssize_t pread(int fd, void* buf, std::size_t n, std::uint64_t off) override {
    bump(counts().pread);
    return ::pread(fd, buf, n, static_cast<off_t>(off));
  }
  ssize_t pwrite(int fd, const void* buf, std::size_t n, std::uint64_t off) override {
    bump(counts().pwrite);
    return ::pwrite(fd, buf, n, static_cast<off_t>(off));
  }
  int size(int fd, std::uint64_t* out) override {
    bump(counts().fstat);
    struct stat st;
    if (::fstat(fd, &st) != 0) return -1;
    *out = static_cast<std::uint64_t>(st.st_size);
    return 0;
  }
  int truncate(int fd, std::uint64_t size) override {
    bump(counts().truncate);
    return ::ftruncate(fd, static_cast<off_t>(size));
  }
  int sync(int fd) override {
    bump(counts().fsync);
    return ::fsync(fd);
  }
  int close(int fd) override {
    bump(counts().close);
    return ::close(fd);
  }
  int flock(int fd, int operation) override {
    bump(counts().flock);
    return ::flock(fd, operation);
  }
  int lock_range(int fd, RangeLock kind, std::uint64_t off, std::uint64_t len, bool wait) override {
    bump(kind == RangeLock::Unlock ? counts().unlock : counts().lock);
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = kind == RangeLock::Shared ? F_RDLCK : kind == RangeLock::Exclusive ? F_WRLCK : F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(off);
    fl.l_len = static_cast<off_t>(len);
    return ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
  }
  int rename(const char* from_native_path, const char* to_native_path) override {
    return ::rename(from_native_path, to_native_path);
  }
  int remove(const char* native_path) override { return ::unlink(native_path); }
  int sync_directory(const char* native_path) override {
    const int fd = ::open(native_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    const int rc = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    errno = err;
    return rc;
  }
};

constinit PosixFileSystem posix;

}  // namespace

namespace detail {
constinit std::atomic<FileSystem*> current_file_system{&posix};
}

FileSystem& posix_file_system() { return posix; }

FileSystem* install_file_system(FileSystem* fs) {
  if (fs == nullptr) fs = &posix;
  return detail::current_file_system.exchange(fs, std::memory_order_acq_rel);
}

IoCounters io_counters() {
  Counts& c = counts();
  auto get = [](const std::atomic<std::uint64_t>& n) { return n.load(std::memory_order_relaxed); };
  IoCounters r;
  r.open = get(c.open);
  r.pread = get(c.pread);
  r.pwrite = get(c.pwrite);
  r.fstat = get(c.fstat);
  r.truncate = get(c.truncate);
  r.fsync = get(c.fsync);
  r.close = get(c.close);
  r.flock = get(c.flock);
  r.lock = get(c.lock);
  r.unlock = get(c.unlock);
  return r;
}

IoCounters IoCounters::operator-(const IoCounters& e) const {
  IoCounters r;
  r.open = open - e.open;
  r.pread = pread - e.pread;
  r.pwrite = pwrite - e.pwrite;
  r.fstat = fstat - e.fstat;
  r.truncate = truncate - e.truncate;
  r.fsync = fsync - e.fsync;
  r.close = close - e.close;
  r.flock = flock - e.flock;
  r.lock = lock - e.lock;
  r.unlock = unlock - e.unlock;
  return r;
}

}  // namespace platform
