// The file system of a Windows machine, through the wide-character API, each
// call counted as on POSIX.
//
// A file is named by its handle's value: Windows keeps handle values within
// 32 bits (so that 32- and 64-bit processes can share them), so the int of
// the seam holds it and sign-extends back.
//
// Byte-range locks are LockFileEx/UnlockFileEx at the offsets and lengths
// asked. Windows locks differ from the POSIX open-file-description locks the
// engine was built on in three ways, which this file evens out with a record
// of the ranges each handle holds:
//  - a second lock request on a range the handle already holds converts the
//    lock (shared <-> exclusive) or changes nothing; Windows would stack a
//    second lock or wait for itself;
//  - unlocking a range the handle does not hold is harmless; Windows fails;
//  - a range inside one the handle holds exclusively is already held.
// Locks of two handles conflict, in one process or two, as on POSIX.
//
// Windows locks are mandatory: a read or write that touches a range another
// handle holds fails with a lock violation. The engine's locks lie far
// beyond its data except the memo file's header lock, held for a moment
// around a memo write, so such a read or write is retried for a while before
// it fails.
//
// The whole-file lock of a file opened without sharing given (the journal's)
// is a byte-range lock on a byte no file reaches; a table's whole-file lock is
// its share mode, given at the open (see Sharing).
#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/call_counts.h"
#include "platform/file_system.h"
#include "platform/windows/wide.h"

namespace platform {

namespace {

using detail::bump;
detail::CallCounts& counts() { return detail::call_counts; }

constexpr std::uint64_t kWholeFileLockByte = std::uint64_t{1} << 62;
constexpr int kLockViolationRetries = 500;  // about five seconds

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd)); }

OVERLAPPED at(std::uint64_t off) {
  OVERLAPPED ov{};
  ov.Offset = static_cast<DWORD>(off & 0xFFFFFFFFu);
  ov.OffsetHigh = static_cast<DWORD>(off >> 32);
  return ov;
}

DWORD share_mode(Sharing sharing) {
  switch (sharing) {
    case Sharing::Exclusive:
      return 0;
    case Sharing::Shared:
      return FILE_SHARE_READ | FILE_SHARE_WRITE;
    case Sharing::Any:
      break;
  }
  return FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
}

bool os_lock(HANDLE h, std::uint64_t off, std::uint64_t len, bool exclusive, bool wait) {
  OVERLAPPED ov = at(off);
  DWORD flags = (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  return ::LockFileEx(h, flags, 0, static_cast<DWORD>(len & 0xFFFFFFFFu), static_cast<DWORD>(len >> 32), &ov) != 0;
}

bool os_unlock(HANDLE h, std::uint64_t off, std::uint64_t len) {
  OVERLAPPED ov = at(off);
  return ::UnlockFileEx(h, 0, static_cast<DWORD>(len & 0xFFFFFFFFu), static_cast<DWORD>(len >> 32), &ov) != 0;
}

// One read or write of at most 1 GiB.
DWORD chunk(std::size_t n) { return static_cast<DWORD>(std::min<std::size_t>(n, 0x40000000)); }

// A read or write at `off`: the count done (0 at the end of the file), or -1
// with errno set. Windows refuses one that falls inside a range another
// handle holds locked (the memo header's lock, held around a memo write):
// it is tried again for a while.
template <typename Io>
std::int64_t past_lock_violations(Io io, std::uint64_t off) {
  for (int tries = 0;; ++tries) {
    OVERLAPPED ov = at(off);
    DWORD done = 0;
    if (io(ov, done)) return done;
    const DWORD e = ::GetLastError();
    if (e == ERROR_HANDLE_EOF) return 0;
    if (e != ERROR_LOCK_VIOLATION || tries == kLockViolationRetries) {
      win::set_errno(e);
      return -1;
    }
    ::Sleep(10);
  }
}

class WindowsFileSystem final : public FileSystem {
 public:
  int open(const char* native_path, bool create, Sharing sharing) override {
    bump(counts().open);
    HANDLE h = ::CreateFileW(win::widen(native_path).c_str(), GENERIC_READ | GENERIC_WRITE, share_mode(sharing),
                             nullptr, create ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return win::fail_with_last_error();
    const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(h));
    std::lock_guard g(opens().mu);
    opens().by_fd[fd] = Open{sharing, {}};
    return fd;
  }

  std::int64_t pread(int fd, void* buf, std::size_t n, std::uint64_t off) override {
    bump(counts().pread);
    return past_lock_violations([&](OVERLAPPED& ov, DWORD& done) {
      return ::ReadFile(handle_of(fd), buf, chunk(n), &done, &ov);
    }, off);
  }

  std::int64_t pwrite(int fd, const void* buf, std::size_t n, std::uint64_t off) override {
    bump(counts().pwrite);
    return past_lock_violations([&](OVERLAPPED& ov, DWORD& done) {
      return ::WriteFile(handle_of(fd), buf, chunk(n), &done, &ov);
    }, off);
  }

  int size(int fd, std::uint64_t* out) override {
    bump(counts().fstat);
    LARGE_INTEGER n{};
    if (!::GetFileSizeEx(handle_of(fd), &n)) return win::fail_with_last_error();
    *out = static_cast<std::uint64_t>(n.QuadPart);
    return 0;
  }

  int truncate(int fd, std::uint64_t size) override {
    bump(counts().truncate);
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(size);
    // The file pointer is moved, which nothing else uses: every read and
    // write gives its own offset.
    if (!::SetFilePointerEx(handle_of(fd), to, nullptr, FILE_BEGIN) || !::SetEndOfFile(handle_of(fd)))
      return win::fail_with_last_error();
    return 0;
  }

  int sync(int fd) override {
    bump(counts().fsync);
    return ::FlushFileBuffers(handle_of(fd)) ? 0 : win::fail_with_last_error();
  }

  int close(int fd) override {
    bump(counts().close);
    std::map<std::uint64_t, Held> held;
    {
      std::lock_guard g(opens().mu);
      auto it = opens().by_fd.find(fd);
      if (it != opens().by_fd.end()) {
        held = std::move(it->second.held);
        opens().by_fd.erase(it);
      }
    }
    // Closing the handle drops its locks, but Windows may take its time about
    // it: they are released first.
    for (const auto& [off, h] : held) os_unlock(handle_of(fd), off, h.len);
    return ::CloseHandle(handle_of(fd)) ? 0 : win::fail_with_last_error();
  }

  int flock(int fd, FileLock lock) override {
    bump(counts().flock);
    Sharing sharing = Sharing::Any;
    {
      std::lock_guard g(opens().mu);
      auto it = opens().by_fd.find(fd);
      if (it != opens().by_fd.end()) sharing = it->second.sharing;
    }
    if (sharing == Sharing::Any) {
      return range(fd, lock == FileLock::Exclusive ? RangeLock::Exclusive : RangeLock::Shared, kWholeFileLockByte, 1,
                   false);
    }
    // The open's share mode is the lock; it cannot change while open.
    if (lock == FileLock::Exclusive && sharing != Sharing::Exclusive) {
      errno = EAGAIN;
      return -1;
    }
    return 0;
  }

  int lock_range(int fd, RangeLock kind, std::uint64_t off, std::uint64_t len, bool wait) override {
    bump(kind == RangeLock::Unlock ? counts().unlock : counts().lock);
    return range(fd, kind, off, len, wait);
  }

 private:
  struct Held {
    std::uint64_t len = 0;
    bool exclusive = false;
  };
  struct Open {
    Sharing sharing = Sharing::Any;
    std::map<std::uint64_t, Held> held;  // by offset
  };

  // The range this handle holds that is [off, off+len) or holds it within
  // an exclusive lock; nothing when none does.
  std::optional<std::pair<std::uint64_t, Held>> holding(int fd, std::uint64_t off, std::uint64_t len) {
    std::lock_guard g(opens().mu);
    auto open = opens().by_fd.find(fd);
    if (open == opens().by_fd.end()) return std::nullopt;
    const auto& held = open->second.held;
    auto it = held.upper_bound(off);
    if (it == held.begin()) return std::nullopt;
    --it;
    const bool same = it->first == off && it->second.len == len;
    const bool inside = it->second.exclusive && off + len <= it->first + it->second.len;
    if (same || inside) return *it;
    return std::nullopt;
  }

  void note(int fd, std::uint64_t off, std::optional<Held> h) {
    std::lock_guard g(opens().mu);
    auto open = opens().by_fd.find(fd);
    if (open == opens().by_fd.end()) return;
    if (h)
      open->second.held[off] = *h;
    else
      open->second.held.erase(off);
  }

  int range(int fd, RangeLock kind, std::uint64_t off, std::uint64_t len, bool wait) {
    const HANDLE h = handle_of(fd);
    const auto current = holding(fd, off, len);
    const bool is_own_range = current && current->first == off && current->second.len == len;
    if (kind == RangeLock::Unlock) {
      if (!is_own_range) return 0;
      if (!os_unlock(h, off, len)) return win::fail_with_last_error();
      note(fd, off, std::nullopt);
      return 0;
    }
    const bool exclusive = kind == RangeLock::Exclusive;
    if (current && (current->second.exclusive == exclusive || !is_own_range)) return 0;
    if (is_own_range) {
      // A conversion: Windows locks cannot change kind, so the lock is let go
      // and taken again as asked; a refused upgrade gets the old lock back.
      if (!os_unlock(h, off, len)) return win::fail_with_last_error();
      note(fd, off, std::nullopt);
      if (!os_lock(h, off, len, exclusive, wait)) {
        const DWORD e = ::GetLastError();
        if (os_lock(h, off, len, !exclusive, true)) note(fd, off, Held{len, !exclusive});
        win::set_errno(e);
        return -1;
      }
      note(fd, off, Held{len, exclusive});
      return 0;
    }
    if (!os_lock(h, off, len, exclusive, wait)) return win::fail_with_last_error();
    note(fd, off, Held{len, exclusive});
    return 0;
  }

  // The record of the open handles, made on first use (the file system
  // itself is in place before any constructor runs).
  struct Opens {
    std::mutex mu;
    std::unordered_map<int, Open> by_fd;
  };
  static Opens& opens() {
    static Opens o;
    return o;
  }

  int rename(const char* from_native_path, const char* to_native_path) override {
    return ::MoveFileExW(win::widen(from_native_path).c_str(), win::widen(to_native_path).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : win::fail_with_last_error();
  }

  int remove(const char* native_path) override {
    return ::DeleteFileW(win::widen(native_path).c_str()) ? 0 : win::fail_with_last_error();
  }

  // Windows has no call that makes a directory's entries durable: NTFS logs
  // its metadata changes itself, and the renames that matter are made with
  // MOVEFILE_WRITE_THROUGH, which returns only once the move is on disk.
  int sync_directory(const char*) override { return 0; }
};

constinit WindowsFileSystem windows;

}  // namespace

namespace detail {
constinit std::atomic<FileSystem*> current_file_system{&windows};
}

FileSystem& os_file_system() { return windows; }

}  // namespace platform
