// The seam under platform::File: every file operation the engine makes goes
// through the process's current FileSystem. The default one makes the
// operating system's calls themselves (and counts them, see io_counters.h);
// tests install one that records, loses or fails writes to show what a crash
// leaves behind.
//
// The calls keep the POSIX convention: -1 with errno set on failure (a
// refused lock or sharing: EWOULDBLOCK or EAGAIN), so File keeps its retry and error
// handling whatever is installed. A file is named by a small int, the
// descriptor on POSIX and the handle's value on Windows.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace platform {

enum class RangeLock { Shared, Exclusive, Unlock };

// How an open shares its file with other opens. Any: no whole-file lock.
// Shared / Exclusive: the open of a table shared or for this one only; on
// Windows this is the open's share mode, on POSIX File follows the open with
// a whole-file lock (flock) of that kind.
enum class Sharing { Any, Shared, Exclusive };

// A whole-file lock, always one try.
enum class FileLock { Shared, Exclusive };

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens read-write; `create`: creates the file or truncates it to nothing.
  virtual int open(const char* native_path, bool create, Sharing sharing) = 0;
  virtual std::int64_t pread(int fd, void* buf, std::size_t n, std::uint64_t off) = 0;
  virtual std::int64_t pwrite(int fd, const void* buf, std::size_t n, std::uint64_t off) = 0;
  virtual int size(int fd, std::uint64_t* out) = 0;
  virtual int truncate(int fd, std::uint64_t size) = 0;
  virtual int sync(int fd) = 0;
  virtual int close(int fd) = 0;
  // Whole-file lock without waiting (flock(2) on POSIX).
  virtual int flock(int fd, FileLock lock) = 0;
  // Byte-range lock held by this open (F_OFD_SETLK/SETLKW on POSIX).
  virtual int lock_range(int fd, RangeLock kind, std::uint64_t off, std::uint64_t len, bool wait) = 0;

  // Directory changes: a file put in the place of another in one step (the
  // old one, if any, goes), a file removed, and a directory's entries made
  // durable (the files created, renamed or removed in it).
  virtual int rename(const char* from_native_path, const char* to_native_path) = 0;
  virtual int remove(const char* native_path) = 0;
  virtual int sync_directory(const char* native_path) = 0;
};

// The real one, which every process starts with.
FileSystem& os_file_system();

namespace detail {
extern std::atomic<FileSystem*> current_file_system;
}

inline FileSystem& file_system() { return *detail::current_file_system.load(std::memory_order_acquire); }

// Makes `fs` (nullptr: the real one) current for every file opened or used
// from now on; returns the one it replaces. Install only while no other
// thread does file I/O.
FileSystem* install_file_system(FileSystem* fs);

// Installs a file system for the life of a scope.
class ScopedFileSystem {
 public:
  explicit ScopedFileSystem(FileSystem& fs) : previous_(install_file_system(&fs)) {}
  ~ScopedFileSystem() { install_file_system(previous_); }
  ScopedFileSystem(const ScopedFileSystem&) = delete;
  ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

 private:
  FileSystem* previous_;
};

}  // namespace platform
