// The file system of a POSIX machine: the system calls themselves, each
// counted.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/call_counts.h"
#include "platform/file_system.h"

namespace platform {

namespace {

using detail::bump;
detail::CallCounts& counts() { return detail::call_counts; }

// Holds no state of its own; the counts live in detail::call_counts. A counted call is bumped
// before it is made, so failed and interrupted tries count too. The rename, remove and directory
// sync calls are not counted.
class PosixFileSystem final : public FileSystem {
 public:
  // The sharing is carried out by File with flock() after the open.
  int open(const char* native_path, bool create, Sharing) override {
    bump(counts().open);
    // O_CLOEXEC keeps the descriptor, and the locks tied to its open, from passing to programs
    // this process executes.
    int flags = O_RDWR | O_CLOEXEC;
    // Without O_EXCL an existing file is accepted and emptied.
    if (create) flags |= O_CREAT | O_TRUNC;
    return ::open(native_path, flags, 0666);
  }
  std::int64_t pread(int fd, void* buf, std::size_t n, std::uint64_t off) override {
    bump(counts().pread);
    return ::pread(fd, buf, n, static_cast<off_t>(off));
  }
  std::int64_t pwrite(int fd, const void* buf, std::size_t n, std::uint64_t off) override {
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
  int flock(int fd, FileLock lock) override {
    bump(counts().flock);
    // LOCK_NB makes this a single try: a conflicting lock fails with EWOULDBLOCK, which File turns
    // into a refusal instead of an error.
    return ::flock(fd, (lock == FileLock::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
  }
  int lock_range(int fd, RangeLock kind, std::uint64_t off, std::uint64_t len, bool wait) override {
    bump(kind == RangeLock::Unlock ? counts().unlock : counts().lock);
    struct flock fl;
    // Open-file-description locks require l_pid to be 0, otherwise fcntl fails with EINVAL.
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = kind == RangeLock::Shared ? F_RDLCK : kind == RangeLock::Exclusive ? F_WRLCK : F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(off);
    // Offset 100 with length 50 covers bytes 100 to 149; a length of 0 would reach to the end of
    // the file however far it grows.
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
    // close() may overwrite errno, so the code from fsync is saved and put back for the caller's
    // message.
    const int err = errno;
    ::close(fd);
    errno = err;
    return rc;
  }
};

constinit PosixFileSystem posix;

}  // namespace

namespace detail {
// Both this pointer and the object it names are constant-initialised, so file_system() works even
// before other globals are constructed.
constinit std::atomic<FileSystem*> current_file_system{&posix};
}

FileSystem& os_file_system() { return posix; }

}  // namespace platform
