// A file system for crash tests: it passes every call to the real one and
// counts the writes (pwrite, truncate, create), and at a chosen write it
// "crashes": that write and every later one are lost and fail with EIO, so
// File raises platform::Error and the job aborts, as a killed process stops.
// Reads and locks go on working, so the test can close what it had open and
// run recovery as the next process would.
//
// With `lose_unsynced`, the crash is a power cut instead: of the writes made
// to a file since its last fsync, each is also lost with probability
// `loss_chance` (chosen by a seeded generator), so the files hold what a disk
// might keep: the synced state plus some of the later writes, in any mix.
// The changes of a directory's entries (a file created, renamed into place,
// removed) are kept only once the directory is synced: of those made since,
// the power cut keeps each directory's changes in the order made up to one
// it loses (each with `loss_chance`), and takes back that one and every
// later one, so a lost create takes the file away, a lost rename puts the
// file back under its old name (and the one it replaced back in place), a
// lost removal brings the file back. Syncing a file does not make its name
// durable. Renames, removals and creates count as writes.
//
// Typical loop: run the job once with no crash to learn writes(), then for
// every n in 1..writes() run it on a fresh copy with crash_at = n.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.h"

namespace testsupport {

class CrashFileSystem final : public platform::FileSystem {
 public:
  struct Plan {
    std::uint64_t crash_at = 0;  // the write (from 1) that crashes; 0: never
    bool lose_unsynced = false;  // power cut: also lose some unsynced writes
    std::uint64_t seed = 1;
    double loss_chance = 0.5;
    // Power cut: 0 keeps or loses each write whole; otherwise each page of
    // this size that a write touches is kept or lost on its own, and a write
    // that grew the file may keep the new size and lose the bytes (they read
    // as zeros), as a disk writes pages and the file's size apart.
    std::uint64_t page_size = 0;
  };

  CrashFileSystem() = default;
  explicit CrashFileSystem(Plan plan) : plan_(plan) {}

  // Writes seen so far, the crashing one included.
  std::uint64_t writes() const;
  bool crashed() const;
  // "path @offset +length" of the crashing write, for test messages.
  std::string crash_point() const;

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
  // One unsynced change of a file, with what it replaced.
  struct Change {
    std::uint64_t off = 0;
    std::vector<std::uint8_t> old_bytes;  // the bytes it overwrote (within the old size)
    std::uint64_t old_size = 0;
    bool is_truncate = false;
    std::vector<std::uint8_t> new_bytes;  // pwrite
    std::uint64_t new_size = 0;           // truncate
  };
  struct FileState {
    std::string path;
    std::vector<Change> unsynced;
  };
  using Inode = std::pair<std::uint64_t, std::uint64_t>;  // device, inode
  // One unsynced change of a directory's entries.
  struct DirChange {
    enum class Kind { Create, Rename, Remove } kind = Kind::Create;
    std::string dir;   // the directory, as an absolute path
    std::string path;  // the name created or removed; rename: the new name
    std::string from;  // rename: the old name
    bool replaced = false;            // rename, remove: the name held a file before
    Inode old_inode;                  // that file
    std::vector<std::uint8_t> old_bytes;  // and what it held
  };

  // False (and errno EIO) when this write is lost; crashes at the chosen one.
  // `fd` -1: a change of a directory's entry `path`.
  bool admit_write(int fd, const std::string& path, const char* what, std::uint64_t off, std::uint64_t len);
  Inode inode_of(int fd);
  void record(int fd, Change change);
  void power_cut();
  void take_back(const DirChange& c);
  // Puts a file holding `bytes` at `path`; the state noted for `old` follows it.
  void restore_file(const std::string& path, Inode old, const std::vector<std::uint8_t>& bytes);

  Plan plan_;
  mutable std::mutex mu_;
  std::uint64_t writes_ = 0;
  bool crashed_ = false;
  std::string crash_point_;
  std::map<int, Inode> fds_;
  std::map<Inode, FileState> files_;
  std::vector<DirChange> dir_unsynced_;  // in the order made
};

}  // namespace testsupport
