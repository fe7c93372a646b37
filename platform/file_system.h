// The seam under platform::File: every file operation the engine makes goes
// through the process's current FileSystem. The default one makes the POSIX
// calls themselves (and counts them, see io_counters.h); tests install one
// that records, loses or fails writes to show what a crash leaves behind.
//
// The calls keep the POSIX convention: -1 with errno set on failure, so File
// keeps its retry and error handling whatever is installed.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace platform {

enum class RangeLock { Shared, Exclusive, Unlock };

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens read-write; `create`: creates the file or truncates it to nothing.
  virtual int open(const char* native_path, bool create) = 0;
  virtual ssize_t pread(int fd, void* buf, std::size_t n, std::uint64_t off) = 0;
  virtual ssize_t pwrite(int fd, const void* buf, std::size_t n, std::uint64_t off) = 0;
  virtual int size(int fd, std::uint64_t* out) = 0;
  virtual int truncate(int fd, std::uint64_t size) = 0;
  virtual int sync(int fd) = 0;
  virtual int close(int fd) = 0;
  // flock(2) operation: LOCK_SH or LOCK_EX, with LOCK_NB.
  virtual int flock(int fd, int operation) = 0;
  // Byte-range lock on the open file description (F_OFD_SETLK/SETLKW).
  virtual int lock_range(int fd, RangeLock kind, std::uint64_t off, std::uint64_t len, bool wait) = 0;

  // Directory changes: a file put in the place of another in one step (the
  // old one, if any, goes), a file removed, and a directory's entries made
  // durable (the files created, renamed or removed in it).
  virtual int rename(const char* from_native_path, const char* to_native_path) = 0;
  virtual int remove(const char* native_path) = 0;
  virtual int sync_directory(const char* native_path) = 0;
};

// The real one, which every process starts with.
FileSystem& posix_file_system();

namespace detail {
extern std::atomic<FileSystem*> current_file_system;
}

inline FileSystem& file_system() { return *detail::current_file_system.load(std::memory_order_acquire); }

// Makes `fs` (nullptr: the POSIX one) current for every file opened or used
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
