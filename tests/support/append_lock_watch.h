// A file system for tests of how long a table's append lock is held: it
// passes every call to the real one and, while an append lock of a .dbf file
// is held, notes each call made on a file that is not one of that table's
// own (its .dbf, .cdx or .fpt). A store application waits for that lock, so
// nothing else should be read, written, locked or synced meanwhile.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace testsupport {

class AppendLockWatch final : public platform::FileSystem {
 public:
  // "<appending table's file name>: <call> <other file's name>", in order;
  // `table`: only those made while appending to files of that name
  // (without regard to case, extension included), all when empty.
  std::vector<std::string> intrusions(const std::string& table = {}) const;

  int open(const char* native_path, bool create, platform::Sharing sharing) override;
  std::int64_t pread(int fd, void* buf, std::size_t n, std::uint64_t off) override;
  std::int64_t pwrite(int fd, const void* buf, std::size_t n, std::uint64_t off) override;
  int size(int fd, std::uint64_t* out) override;
  int truncate(int fd, std::uint64_t size) override;
  int sync(int fd) override;
  int close(int fd) override;
  int flock(int fd, platform::FileLock lock) override;
  int lock_range(int fd, platform::RangeLock kind, std::uint64_t off, std::uint64_t len, bool wait) override;
  int rename(const char* from_native_path, const char* to_native_path) override;
  int remove(const char* native_path) override;
  int sync_directory(const char* native_path) override;

 private:
  // Notes the call when an append lock of another table is held.
  void look(int fd, const char* call);
  void look_at(const std::string& path, const char* call);
  std::string path_of(int fd);

  mutable std::mutex mu_;
  std::map<int, std::string> paths_;       // open files by descriptor
  std::map<int, std::string> appending_;   // descriptors holding an append lock
  std::vector<std::pair<std::string, std::string>> seen_;  // appending file, what
};

}  // namespace testsupport
