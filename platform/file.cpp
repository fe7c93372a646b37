// Positioned I/O, shared and exclusive opens and byte-range locks, through
// the current file system.
#include "platform/file.h"

#include <cerrno>
#include <cstring>

#include "platform/error.h"
#include "platform/file_system.h"

namespace platform {

namespace {

// A lock or sharing refused by another open (EWOULDBLOCK and EAGAIN are one
// value on Linux, not everywhere).
bool refused(int error) { return error == EWOULDBLOCK || error == EAGAIN; }

// Expects errno to still hold the failed call's code, since the message is built from it here.
[[noreturn]] void fail(const std::string& path, const std::string& what) {
  throw Error(path + ": " + what + " (" + std::strerror(errno) + ")");
}

}  // namespace

File::~File() { close(); }

// The source is left at -1, so its destructor closes nothing and the descriptor keeps a single
// owner.
File::File(File&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
  // Without this test a self-assignment would close the very descriptor it is about to keep.
  if (this != &other) {
    // The descriptor held until now goes first; overwriting fd_ would leak it together with its
    // locks.
    close();
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

File File::open_existing(const std::string& native_path) {
  int fd = file_system().open(native_path.c_str(), false, Sharing::Any);
  if (fd < 0) fail(native_path, "cannot open");
  return File(fd, native_path);
}

File File::create(const std::string& native_path) {
  int fd = file_system().open(native_path.c_str(), true, Sharing::Any);
  if (fd < 0) fail(native_path, "cannot create");
  return File(fd, native_path);
}

// A refusal can come at two points, from the open itself (share modes) or from the whole-file lock
// that follows; both give nullopt, while other errors raise.
std::optional<File> File::open_with(const std::string& native_path, bool create, bool exclusive) {
  FileSystem& fs = file_system();
  const int fd = fs.open(native_path.c_str(), create, exclusive ? Sharing::Exclusive : Sharing::Shared);
  if (fd < 0) {
    if (refused(errno)) return std::nullopt;
    fail(native_path, create ? "cannot create" : "cannot open");
  }
  // From here f owns fd, so the refused return and the throw below both close it through the
  // destructor.
  File f(fd, native_path);
  for (;;) {
    if (fs.flock(fd, exclusive ? FileLock::Exclusive : FileLock::Shared) == 0) return f;
    if (errno == EINTR) continue;
    if (refused(errno)) return std::nullopt;
    fail(native_path, "cannot lock file");
  }
}

std::optional<File> File::open_locked(const std::string& native_path, bool exclusive) {
  return open_with(native_path, false, exclusive);
}

std::optional<File> File::create_locked(const std::string& native_path, bool exclusive) {
  return open_with(native_path, true, exclusive);
}

std::size_t File::read_at(std::uint64_t off, void* buf, std::size_t n) const {
  std::size_t done = 0;
  auto* p = static_cast<char*>(buf);
  while (done < n) {
    // A short read moves buffer and offset on together: with n = 100 and 60 bytes returned, the
    // next call asks for 40 at off + 60.
    const std::int64_t r = file_system().pread(fd_, p + done, n - done, off + done);
    if (r < 0) {
      // An interrupted call transferred nothing, so done is unchanged and the same request is
      // repeated.
      if (errno == EINTR) continue;
      fail(path_, "read failed");
    }
    // Zero means end of file; without the break the loop would ask for the missing bytes forever.
    if (r == 0) break;
    done += static_cast<std::size_t>(r);
  }
  return done;
}

void File::write_at(std::uint64_t off, const void* buf, std::size_t n) {
  std::size_t done = 0;
  const auto* p = static_cast<const char*>(buf);
  while (done < n) {
    // Continues after a partial write just as read_at does, but returns no count: a normal return
    // means all n bytes were accepted.
    const std::int64_t r = file_system().pwrite(fd_, p + done, n - done, off + done);
    if (r < 0) {
      if (errno == EINTR) continue;
      fail(path_, "write failed");
    }
    done += static_cast<std::size_t>(r);
  }
}

std::uint64_t File::size() const {
  std::uint64_t n = 0;
  if (file_system().size(fd_, &n) != 0) fail(path_, "cannot query size");
  return n;
}

void File::truncate(std::uint64_t size) {
  if (file_system().truncate(fd_, size) != 0) fail(path_, "cannot truncate");
}

void File::sync() {
  if (file_system().sync(fd_) != 0) fail(path_, "cannot flush to disk");
}

void File::close() {
  // Descriptor 0 is valid, so only negative values mean closed. Setting -1 afterwards makes a
  // second close, such as the destructor's, do nothing.
  if (fd_ >= 0) {
    file_system().close(fd_);
    fd_ = -1;
  }
}

bool File::try_flock(bool exclusive) {
  for (;;) {
    if (file_system().flock(fd_, exclusive ? FileLock::Exclusive : FileLock::Shared) == 0) return true;
    if (errno == EINTR) continue;
    if (refused(errno)) return false;
    fail(path_, "cannot lock file");
  }
}

bool File::lock_range(std::uint64_t off, std::uint64_t len, bool exclusive, bool wait) {
  RangeLock kind = exclusive ? RangeLock::Exclusive : RangeLock::Shared;
  for (;;) {
    if (file_system().lock_range(fd_, kind, off, len, wait) == 0) return true;
    if (errno == EINTR) continue;
    // A single try may report a conflicting lock as EACCES as well as EAGAIN. With wait set, these
    // codes are no ordinary refusal and raise like other errors.
    if (!wait && (errno == EACCES || refused(errno))) return false;
    fail(path_, "byte-range lock failed");
  }
}

void File::unlock_range(std::uint64_t off, std::uint64_t len) {
  // Only an interruption repeats the unlock; any other failure raises, so a normal return means
  // the range was released.
  while (file_system().lock_range(fd_, RangeLock::Unlock, off, len, false) != 0) {
    if (errno != EINTR) fail(path_, "byte-range unlock failed");
  }
}

bool remove_native_file(const std::string& native_path) { return file_system().remove(native_path.c_str()) == 0; }

void replace_native_file(const std::string& from, const std::string& to) {
  if (file_system().rename(from.c_str(), to.c_str()) != 0) fail(to, "cannot move " + from + " into its place");
}

void sync_directory(const std::string& native_path) {
  if (file_system().sync_directory(native_path.c_str()) != 0) fail(native_path, "cannot flush the directory to disk");
}

}  // namespace platform
