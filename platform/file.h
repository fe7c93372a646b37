// An open OS file with positioned I/O and the locks the table engine needs:
// shared/exclusive opens (whole-file BSD locks on POSIX, share modes on
// Windows), and byte-range locks held by the open itself (open-file
// description locks on POSIX, LockFileEx on Windows), so that two opens
// inside one process conflict as two processes do and closing one drops no
// other lock. Every call goes through the current platform::FileSystem
// (file_system.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace platform {

class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens an existing file (native path) for reading and writing; raises
  // platform::Error naming the file on failure.
  static File open_existing(const std::string& native_path);
  // Creates or truncates a file.
  static File create(const std::string& native_path);
  // Opens (or creates) a file the way a table is opened: shared with other
  // shared opens, or for this open alone. Nothing when another open refuses
  // it (it holds the file exclusively, or, for an exclusive open, holds it
  // at all); other failures raise platform::Error.
  static std::optional<File> open_locked(const std::string& native_path, bool exclusive);
  static std::optional<File> create_locked(const std::string& native_path, bool exclusive);

  bool is_open() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

  // Reads up to n bytes at off; returns the count read (short at end of file).
  std::size_t read_at(std::uint64_t off, void* buf, std::size_t n) const;
  void write_at(std::uint64_t off, const void* buf, std::size_t n);
  std::uint64_t size() const;
  void truncate(std::uint64_t size);
  void sync();
  void close();

  // Whole-file lock of a file opened with no sharing given, without
  // waiting; false when another open holds it.
  bool try_flock(bool exclusive);
  // Byte-range lock; with wait=false one attempt. False when refused.
  bool lock_range(std::uint64_t off, std::uint64_t len, bool exclusive, bool wait);
  void unlock_range(std::uint64_t off, std::uint64_t len);

 private:
  File(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  static std::optional<File> open_with(const std::string& native_path, bool create, bool exclusive);

  int fd_ = -1;
  std::string path_;
};

// Native-path routines for files the engine keeps outside the system's own
// Windows-style names (its private folder of temporary tables).
bool native_file_exists(const std::string& native_path);
bool remove_native_file(const std::string& native_path);
// Puts a file in the place of another in one step (the old one, if any, goes);
// raises platform::Error naming both on failure.
void replace_native_file(const std::string& from, const std::string& to);
// Creates a fresh private directory under the system's temporary folder.
std::string create_private_directory(const std::string& prefix);
// Removes a directory with everything in it; no error when it is missing.
void remove_directory_tree(const std::string& native_path);
// Makes the directory's entries durable (files created or removed in it).
void sync_directory(const std::string& native_path);

}  // namespace platform
