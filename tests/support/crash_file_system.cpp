// Lost writes, as after a kill or a power cut.
#include "crash_file_system.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <random>
#include <set>
#include <stdexcept>
#include <utility>

#include "platform/open_file.h"

namespace testsupport {

namespace {

// Calls made through this are neither counted nor refused, so the power cut can repair files after
// the crash has been declared.
platform::FileSystem& real() { return platform::os_file_system(); }

std::uint64_t file_size(int fd) {
  std::uint64_t size = 0;
  return real().size(fd, &size) == 0 ? size : 0;
}

// The device and inode numbers of an open file (CrashFileSystem::Inode).
std::pair<std::uint64_t, std::uint64_t> device_and_inode(int fd) { return platform::open_file_identity(fd); }

// Gives fewer than `n` bytes at the end of the file, and none when the read fails.
std::vector<std::uint8_t> bytes_at(int fd, std::uint64_t off, std::uint64_t n) {
  std::vector<std::uint8_t> b(n);
  const std::int64_t r = n ? real().pread(fd, b.data(), n, off) : 0;
  b.resize(r > 0 ? static_cast<std::size_t>(r) : 0);
  return b;
}

void put_bytes(int fd, std::uint64_t off, const std::vector<std::uint8_t>& b) {
  if (!b.empty() && real().pwrite(fd, b.data(), b.size(), off) != static_cast<std::int64_t>(b.size()))
    throw std::runtime_error("crash file system: cannot restore bytes");
}

void set_size(int fd, std::uint64_t size) {
  if (real().truncate(fd, size) != 0) throw std::runtime_error("crash file system: cannot resize");
}

// A directory as one absolute path, however it was spelled.
std::string normal_directory(const std::string& dir) {
  // Changes are matched to a synced directory by comparing strings, so spellings must agree:
  // "/tmp/a/../b/" and "/tmp/b" both become "/tmp/b". This works on the text alone and does not
  // resolve symbolic links.
  std::string s = std::filesystem::absolute(dir.empty() ? "." : dir).lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string directory_of(const std::string& path) {
  return normal_directory(std::filesystem::path(path).parent_path().string());
}

// The regular file a name holds: its device and inode, and its bytes.
bool regular_file(const std::string& path, std::pair<std::uint64_t, std::uint64_t>& id,
                  std::vector<std::uint8_t>* bytes) {
  // A missing name or one that is not a regular file gives false; a regular file that cannot be
  // opened throws, since its old contents could not be brought back.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  const int fd = real().open(path.c_str(), false, platform::Sharing::Any);
  if (fd < 0) throw std::runtime_error("crash file system: cannot read " + path);
  id = device_and_inode(fd);
  if (bytes) *bytes = bytes_at(fd, 0, file_size(fd));
  real().close(fd);
  return true;
}

}  // namespace

std::uint64_t CrashFileSystem::writes() const {
  std::lock_guard<std::mutex> g(mu_);
  return writes_;
}

bool CrashFileSystem::crashed() const {
  std::lock_guard<std::mutex> g(mu_);
  return crashed_;
}

std::string CrashFileSystem::crash_point() const {
  std::lock_guard<std::mutex> g(mu_);
  return crash_point_;
}

// The caller holds `mu_`. State is kept by device and inode, so two descriptors of one file share
// a list of unsynced writes, and a rename does not lose it.
CrashFileSystem::Inode CrashFileSystem::inode_of(int fd) {
  auto it = fds_.find(fd);
  if (it != fds_.end()) return it->second;
  // A file opened before this file system was installed.
  const Inode id = device_and_inode(fd);
  fds_[fd] = id;
  FileState& f = files_[id];
  if (f.path.empty()) f.path = platform::open_file_path(fd);
  return id;
}

// The caller holds `mu_` and must not make the change when this gives false. With crash_at = 3,
// writes 1 and 2 pass, the third crashes, and later ones fail without being counted, so writes()
// stays at 3. With crash_at = 0 no write matches, as the count starts from 1.
bool CrashFileSystem::admit_write(int fd, const std::string& path, const char* what, std::uint64_t off,
                                  std::uint64_t len) {
  if (crashed_) {
    errno = EIO;
    return false;
  }
  ++writes_;
  if (writes_ != plan_.crash_at) return true;
  crashed_ = true;
  crash_point_ = (fd >= 0 ? files_[inode_of(fd)].path : path) + " " + what;
  if (fd >= 0) crash_point_ += " @" + std::to_string(off) + " +" + std::to_string(len);
  // Runs before the crashing write has been recorded or made, so that write is lost whole whatever
  // the loss chance.
  if (plan_.lose_unsynced) power_cut();
  // Set last, because the calls made by the power cut can change errno.
  errno = EIO;
  return false;
}

void CrashFileSystem::record(int fd, Change change) {
  if (!plan_.lose_unsynced) return;
  files_[inode_of(fd)].unsynced.push_back(std::move(change));
}

int CrashFileSystem::open(const char* native_path, bool create, platform::Sharing sharing) {
  std::lock_guard<std::mutex> g(mu_);
  if (create && !admit_write(-1, native_path, "create", 0, 0)) return -1;
  // A create is an open and a truncation to nothing, so that a power cut can
  // bring back what an existing file held; a new file is a change of its
  // directory.
  std::error_code ec;
  // Must be asked before the open, after which the name exists in either case.
  const bool is_new = create && !std::filesystem::is_regular_file(native_path, ec);
  // An existing file is opened without the create flag so that its bytes can still be read below;
  // only a missing one is really created.
  int fd = real().open(native_path, false, sharing);
  if (fd < 0 && create && errno == ENOENT) fd = real().open(native_path, true, sharing);
  if (fd < 0) return -1;
  const Inode id = device_and_inode(fd);
  fds_[fd] = id;
  files_[id].path = native_path;
  if (is_new && plan_.lose_unsynced) {
    DirChange c;
    c.kind = DirChange::Kind::Create;
    c.dir = directory_of(native_path);
    c.path = native_path;
    dir_unsynced_.push_back(std::move(c));
  }
  if (create) {
    std::uint64_t old = file_size(fd);
    // An empty file has nothing to bring back. The truncation belongs to the create already
    // admitted, so it is not counted again.
    if (old > 0) {
      Change c;
      c.old_bytes = bytes_at(fd, 0, old);
      c.old_size = old;
      c.is_truncate = true;
      c.new_size = 0;
      record(fd, std::move(c));
      set_size(fd, 0);
    }
  }
  return fd;
}

std::int64_t CrashFileSystem::pread(int fd, void* buf, std::size_t n, std::uint64_t off) { return real().pread(fd, buf, n, off); }

// The change is recorded before the real write, while the old bytes can still be read. Writing 40
// bytes at 80 into a file of 100 saves the 20 bytes from 80 to 99 and the old size; undoing puts
// those back and cuts the file from 120 to 100.
std::int64_t CrashFileSystem::pwrite(int fd, const void* buf, std::size_t n, std::uint64_t off) {
  std::lock_guard<std::mutex> g(mu_);
  if (!admit_write(fd, "", "write", off, n)) return -1;
  if (plan_.lose_unsynced) {
    Change c;
    c.off = off;
    c.old_size = file_size(fd);
    if (off < c.old_size) c.old_bytes = bytes_at(fd, off, std::min<std::uint64_t>(n, c.old_size - off));
    const auto* p = static_cast<const std::uint8_t*>(buf);
    c.new_bytes.assign(p, p + n);
    record(fd, std::move(c));
  }
  return real().pwrite(fd, buf, n, off);
}

int CrashFileSystem::size(int fd, std::uint64_t* out) { return real().size(fd, out); }

// Shrinking from 100 to 60 saves the 40 bytes from 60 on. Growing saves none, since restoring the
// old size is enough to undo it.
int CrashFileSystem::truncate(int fd, std::uint64_t size) {
  std::lock_guard<std::mutex> g(mu_);
  if (!admit_write(fd, "", "truncate", size, 0)) return -1;
  if (plan_.lose_unsynced) {
    Change c;
    c.off = size;
    c.old_size = file_size(fd);
    if (size < c.old_size) c.old_bytes = bytes_at(fd, size, c.old_size - size);
    c.is_truncate = true;
    c.new_size = size;
    record(fd, std::move(c));
  }
  return real().truncate(fd, size);
}

// Not counted as a write, so a crash cannot be planned at a sync. It settles the changes of the
// file, whichever descriptor made them, but leaves those of its directory entry pending.
int CrashFileSystem::sync(int fd) {
  std::lock_guard<std::mutex> g(mu_);
  if (crashed_) {
    errno = EIO;
    return -1;
  }
  // What is synced is what a power cut keeps; the disk itself need not be
  // asked (a test's files outlive no power cut).
  if (plan_.lose_unsynced) files_[inode_of(fd)].unsynced.clear();
  return 0;
}

// Works after the crash too. The descriptor is forgotten because its number may be given out
// again, but the file's unsynced changes stay: closing does not make them durable.
int CrashFileSystem::close(int fd) {
  std::lock_guard<std::mutex> g(mu_);
  fds_.erase(fd);
  return real().close(fd);
}

int CrashFileSystem::flock(int fd, platform::FileLock lock) { return real().flock(fd, lock); }

int CrashFileSystem::lock_range(int fd, platform::RangeLock kind, std::uint64_t off, std::uint64_t len, bool wait) {
  return real().lock_range(fd, kind, off, len, wait);
}

int CrashFileSystem::rename(const char* from_native_path, const char* to_native_path) {
  std::lock_guard<std::mutex> g(mu_);
  if (!admit_write(-1, to_native_path, "rename", 0, 0)) return -1;
  DirChange c;
  c.kind = DirChange::Kind::Rename;
  c.dir = directory_of(to_native_path);
  c.path = to_native_path;
  c.from = from_native_path;
  // Read before the rename, which would destroy the file now at the target name.
  if (plan_.lose_unsynced) c.replaced = regular_file(to_native_path, c.old_inode, &c.old_bytes);
  if (real().rename(from_native_path, to_native_path) != 0) return -1;
  Inode moved;
  // The moved file keeps its identity and so its unsynced changes; its path must follow, since a
  // power cut may have to open it by name.
  if (regular_file(to_native_path, moved, nullptr) && files_.count(moved)) files_[moved].path = to_native_path;
  if (plan_.lose_unsynced) dir_unsynced_.push_back(std::move(c));
  return 0;
}

// A name that holds no regular file goes straight to the real call and is not counted. After a
// real removal the file's noted state stays, so that restore_file can hand it on.
int CrashFileSystem::remove(const char* native_path) {
  std::lock_guard<std::mutex> g(mu_);
  if (crashed_) {
    errno = EIO;
    return -1;
  }
  DirChange c;
  c.kind = DirChange::Kind::Remove;
  c.dir = directory_of(native_path);
  c.path = native_path;
  c.replaced = regular_file(native_path, c.old_inode, plan_.lose_unsynced ? &c.old_bytes : nullptr);
  if (!c.replaced) return real().remove(native_path);  // nothing to remove: the call's own error
  if (!admit_write(-1, native_path, "remove", 0, 0)) return -1;
  if (real().remove(native_path) != 0) return -1;
  if (plan_.lose_unsynced) dir_unsynced_.push_back(std::move(c));
  return 0;
}

int CrashFileSystem::sync_directory(const char* native_path) {
  std::lock_guard<std::mutex> g(mu_);
  if (crashed_) {
    errno = EIO;
    return -1;
  }
  // As with files, the disk is not asked; the directory must exist.
  std::error_code ec;
  if (!std::filesystem::is_directory(native_path, ec)) {
    errno = std::filesystem::exists(native_path, ec) ? ENOTDIR : ENOENT;
    return -1;
  }
  const std::string dir = normal_directory(native_path);
  // Settles the entries of this very directory, not those of its subdirectories. A rename is filed
  // under the directory of its new name.
  std::erase_if(dir_unsynced_, [&](const DirChange& c) { return c.dir == dir; });
  return 0;
}

// The bytes are those held at the removal or replacement, unsynced writes included. The new file
// may have another inode, so the pending changes move to it and the power cut can still undo or
// keep them one by one.
void CrashFileSystem::restore_file(const std::string& path, Inode old, const std::vector<std::uint8_t>& bytes) {
  const int fd = real().open(path.c_str(), true, platform::Sharing::Any);
  if (fd < 0) throw std::runtime_error("crash file system: cannot bring back " + path);
  put_bytes(fd, 0, bytes);
  const Inode now = device_and_inode(fd);
  real().close(fd);
  auto it = files_.find(old);
  if (it == files_.end()) return;
  FileState state = std::move(it->second);
  // Erased before the state is stored again, which also holds if the system gave the new file the
  // old inode.
  files_.erase(it);
  state.path = path;
  files_[now] = std::move(state);
}

// Expects the directory's later changes to be undone already, so that the names are as this change
// left them.
void CrashFileSystem::take_back(const DirChange& c) {
  switch (c.kind) {
    case DirChange::Kind::Create:
      real().remove(c.path.c_str());
      break;
    case DirChange::Kind::Rename: {
      if (real().rename(c.path.c_str(), c.from.c_str()) != 0)
        throw std::runtime_error("crash file system: cannot move " + c.path + " back");
      Inode moved;
      if (regular_file(c.from, moved, nullptr) && files_.count(moved)) files_[moved].path = c.from;
      // After the move back, when the new name is free again for the file it had replaced.
      if (c.replaced) restore_file(c.path, c.old_inode, c.old_bytes);
      break;
    }
    case DirChange::Kind::Remove:
      restore_file(c.path, c.old_inode, c.old_bytes);
      break;
  }
}

// The caller holds `mu_`. Works in two passes, names first and then contents; the first can change
// `files_`, so it must be over before the second loops through that map.
void CrashFileSystem::power_cut() {
  std::mt19937_64 rng(plan_.seed);
  std::bernoulli_distribution lost(plan_.loss_chance);
  // The directories first, so that the files' names are the ones the disk
  // keeps: each directory loses its changes from a lost one on.
  std::set<std::string> cut;
  std::vector<bool> lose(dir_unsynced_.size());
  for (std::size_t i = 0; i < dir_unsynced_.size(); ++i) {
    // Once a directory is cut, no more chances are drawn for it. For changes A1, B1, A2, A3 in
    // directories A and B, losing A2 also loses A3, while A1 stays and B1 depends on its own draw.
    if (!cut.count(dir_unsynced_[i].dir) && lost(rng)) cut.insert(dir_unsynced_[i].dir);
    lose[i] = cut.count(dir_unsynced_[i].dir) > 0;
  }
  // Newest first, since a later change can rest on an earlier one: a file created and then renamed
  // must get its old name back before the create is undone.
  for (std::size_t i = dir_unsynced_.size(); i-- > 0;)
    if (lose[i]) take_back(dir_unsynced_[i]);
  dir_unsynced_.clear();
  for (auto& [id, f] : files_) {
    if (f.unsynced.empty()) continue;
    // An open of the file is used when there is one (on Windows a table open
    // for one process only lets no other open in); otherwise it is opened.
    int fd = -1;
    for (const auto& [open_fd, open_id] : fds_)
      if (open_id == id) fd = open_fd;
    const bool reopened = fd < 0;
    if (reopened) fd = real().open(f.path.c_str(), false, platform::Sharing::Any);
    if (fd < 0) continue;  // removed since
    // Identity is compared because another file may have taken the name, and old bytes must not be
    // written into that one.
    if (reopened && device_and_inode(fd) != id) {
      real().close(fd);  // the name now holds another file
      continue;
    }
    // Back to the synced state, then forward again through the kept writes.
    for (auto c = f.unsynced.rbegin(); c != f.unsynced.rend(); ++c) {
      put_bytes(fd, c->off, c->old_bytes);
      set_size(fd, c->old_size);
    }
    for (const Change& c : f.unsynced) {
      // Truncations are kept or lost whole even when a page size is set.
      if (c.is_truncate || plan_.page_size == 0) {
        if (lost(rng)) continue;
        if (c.is_truncate)
          set_size(fd, c.new_size);
        else
          put_bytes(fd, c.off, c.new_bytes);
        continue;
      }
      const std::uint64_t end = c.off + c.new_bytes.size();
      // The new size has its own draw, so it can be kept while the bytes are lost. If it is lost,
      // a page kept beyond the old end still makes the file grow.
      if (end > file_size(fd) && !lost(rng)) set_size(fd, end);
      for (std::uint64_t from = c.off; from < end;) {
        // Pieces end at page boundaries of the file, not of the write. With pages of 512, bytes
        // 300 to 1300 split at 512 and 1024 into three pieces, each drawn for separately.
        const std::uint64_t to = std::min(end, (from / plan_.page_size + 1) * plan_.page_size);
        if (!lost(rng)) put_bytes(fd, from, {c.new_bytes.begin() + (from - c.off), c.new_bytes.begin() + (to - c.off)});
        from = to;
      }
    }
    f.unsynced.clear();
    // Descriptors found in `fds_` belong to the test and stay open, so that it can close them
    // itself.
    if (reopened) real().close(fd);
  }
}

}  // namespace testsupport
