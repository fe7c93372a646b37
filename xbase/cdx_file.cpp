// Page I/O of a CDX file under its lock protocol: the page cache, the free
// list, and writing changed pages when the outermost write lock ends.
#include "xbase/cdx_file.h"

#include <algorithm>
#include <cstring>

#include "xbase/assert.h"
#include "xbase/error.h"

namespace xbase::cdx {

File::File(platform::File file, bool shared) : file_(std::move(file)), shared_(shared) {
  eof_ = size_ = file_.size();
  std::uint8_t buf[8] = {};
  if (file_.read_at(kHdrFreeHead, buf, 8) == 8) {
    free_head_ = get32(buf);
    counter_ = get32be(buf + 4);
  }
}

void File::damaged(const std::string& tag, const std::string& what) const {
  std::string where = tag.empty() ? "" : "tag " + tag + ": ";
  throw Error(ErrorKind::Damaged, path(), "index file damaged: " + where + what);
}

void File::note_disorder(const std::string& tag, std::uint32_t page) {
  disorders_.emplace(tag, "tag " + tag + ": keys are not in byte order (page " + std::to_string(page) +
                              "); the tag was written under another collation and can only be walked");
}

std::string File::disorder(const std::string& tag) const {
  auto it = disorders_.find(tag);
  return it == disorders_.end() ? std::string() : it->second;
}

void File::out_of_order(const std::string& tag, std::uint32_t page) {
  note_disorder(tag, page);
  throw Error(ErrorKind::Unsupported, path(), disorder(tag));
}

void File::refresh_after_lock() {
  std::uint8_t buf[8] = {};
  if (file_.read_at(kHdrFreeHead, buf, 8) != 8) damaged("", "file is truncated");
  std::uint32_t head = get32(buf);
  std::uint32_t counter = get32be(buf + 4);
  // Every writer bumps the counter (or moves the free-list head) before it
  // lets go of the lock: while both are as this process left them, the pages
  // it holds and the file's length are still what the file holds.
  if (head != free_head_ || counter != counter_) {
    cache_.clear();
    by_page_.clear();
    hints_.clear();
    dirty_.clear();
    links_dirty_.clear();
    encoded_.clear();
    free_head_ = head;
    counter_ = counter;
    ++generation_;
    eof_ = size_ = file_.size();
  }
}

// Takes the lock byte for a scope whose depth was just counted and re-reads
// the file's state; when either fails the lock is let go and the count
// undone, so that no scope began and the next one locks again.
void File::lock_for_scope(bool exclusive, int& depth) {
  try {
    if (!file_.lock_range(kLockOffset, 1, exclusive, true))
      throw Error(ErrorKind::LockRefused, path(), "index lock refused");
  } catch (...) {
    depth = 0;
    throw;
  }
  try {
    refresh_after_lock();
  } catch (...) {
    file_.unlock_range(kLockOffset, 1);
    depth = 0;
    throw;
  }
}

void File::begin_read() {
  if (read_depth_++ > 0 || write_depth_ > 0 || !shared_) return;
  lock_for_scope(false, read_depth_);
}

void File::end_read() {
  XBASE_ASSERT(read_depth_ > 0);
  if (--read_depth_ > 0 || write_depth_ > 0 || !shared_) return;
  file_.unlock_range(kLockOffset, 1);
}

void File::begin_write() {
  if (write_depth_++ > 0) return;
  changed_ = false;
  if (!shared_) return;
  if (read_depth_ > 0) file_.unlock_range(kLockOffset, 1);
  lock_for_scope(true, write_depth_);
}

void File::end_write() {
  XBASE_ASSERT(write_depth_ > 0);
  if (--write_depth_ > 0) return;
  struct Release {
    File* f;
    ~Release() {
      if (!f->shared_) return;
      if (f->read_depth_ > 0) {
        f->file_.lock_range(kLockOffset, 1, false, true);  // back to the read lock the caller holds
      } else {
        f->file_.unlock_range(kLockOffset, 1);
      }
    }
  } release{this};
  if (!changed_ && dirty_.empty() && links_dirty_.empty()) return;
  try {
    write_dirty();
    std::uint8_t buf[8];
    put32(buf, free_head_);
    if (shared_) {
      put32be(buf + 4, counter_ + 1);
      file_.write_at(kHdrFreeHead, buf, 8);
      ++counter_;
    } else {
      file_.write_at(kHdrFreeHead, buf, 4);
    }
  } catch (...) {
    // What the cache holds is not what the file holds: forget it, so that
    // nothing of this change is written later along with another one.
    forget_cache();
    throw;
  }
  changed_ = false;
  unsynced_ = true;
}
void File::forget_cache() {
  cache_.clear();
  by_page_.clear();
  hints_.clear();
  dirty_.clear();
  links_dirty_.clear();
  encoded_.clear();
  changed_ = false;
  ++generation_;
  std::uint8_t buf[8] = {};
  if (file_.read_at(kHdrFreeHead, buf, 8) == 8) {
    free_head_ = get32(buf);
    counter_ = get32be(buf + 4);
  }
  eof_ = size_ = file_.size();
}
void File::abandon_write() {
  XBASE_ASSERT(write_depth_ > 0);
  if (--write_depth_ > 0) return;
  forget_cache();
  if (!shared_) return;
  if (read_depth_ > 0) {
    file_.lock_range(kLockOffset, 1, false, true);
  } else {
    file_.unlock_range(kLockOffset, 1);
  }
}

// Every changed page is encoded before the first is written, so a page that
// cannot be encoded leaves the file as it was. Pages that lengthen the file
// are written before any page the file already holds: when the file cannot
// grow (a full disk), the write fails before the tree on disk was touched.
// A page whose links alone changed is written as read, with the new links.
void File::write_dirty() {
  const std::uint64_t size = size_;
  std::vector<std::uint32_t>& offsets = write_offsets_;
  offsets.clear();
  for (std::uint32_t off : dirty_)
    if (cache_.count(off) || encoded_.count(off)) offsets.push_back(off);
  for (std::uint32_t off : links_dirty_)
    if (!dirty_.count(off) && cache_.count(off) && off + std::uint64_t{kPageSize} <= size) offsets.push_back(off);
  std::sort(offsets.begin(), offsets.end(), [size](std::uint32_t a, std::uint32_t b) {
    const bool grow_a = a >= size, grow_b = b >= size;
    return grow_a != grow_b ? grow_a : a < b;
  });
  std::vector<std::uint8_t>& pages = write_pages_;
  pages.assign(offsets.size() * kPageSize, 0);
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    std::uint8_t* page = pages.data() + i * kPageSize;
    if (auto e = encoded_.find(offsets[i]); e != encoded_.end()) {
      std::memcpy(page, e->second.data(), kPageSize);
      continue;
    }
    const Cached& c = cache_.at(offsets[i]);
    if (!dirty_.count(offsets[i])) {
      if (file_.read_at(offsets[i], page, kPageSize) != kPageSize) damaged("", "file is truncated");
      put32(page + kPgLeft, c.node.left);
      put32(page + kPgRight, c.node.right);
    } else if (c.key_length == -1) {
      put32(page, c.node.left);  // a free page: the link to the next, the rest zero
    } else if (!encode_page(c.node, c.key_length, c.pad, page)) {
      // Changes split every page they overfill; this is a fault of the tree code.
      damaged("", "page at " + std::to_string(offsets[i]) + " overflows");
    }
  }
  // Pages next to each other in the file go in one write.
  for (std::size_t i = 0; i < offsets.size();) {
    std::size_t j = i + 1;
    while (j < offsets.size() && offsets[j] == offsets[j - 1] + kPageSize) ++j;
    file_.write_at(offsets[i], pages.data() + i * kPageSize, (j - i) * kPageSize);
    grown_to(std::uint64_t{offsets[j - 1]} + kPageSize);
    i = j;
  }
  dirty_.clear();
  links_dirty_.clear();
  encoded_.clear();
}

void File::grown_to(std::uint64_t end) {
  size_ = std::max(size_, end);
  eof_ = std::max(eof_, end);
}

Node& File::keep(std::uint32_t offset, Cached c) {
  Cached& kept = cache_.insert_or_assign(offset, std::move(c)).first->second;
  const std::size_t page = offset / kPageSize;
  if (page >= by_page_.size()) {
    by_page_.resize(std::max(page + 1, by_page_.size() * 2), nullptr);
    hints_.resize(by_page_.size());
  }
  by_page_[page] = &kept;
  hint(page, kept.node);
  return kept.node;
}

void File::hint(std::size_t page, const Node& node) {
  hints_[page] = {reinterpret_cast<const char*>(node.entries.data()),
                  static_cast<std::uint32_t>(node.entries.size() * sizeof(Entry))};
}

void File::prefetch(std::uint32_t offset) const {
  const std::size_t page = offset / kPageSize;
  if (page >= by_page_.size()) return;
  __builtin_prefetch(by_page_[page]);
  const Hint h = hints_[page];
  if (h.bytes == 0) return;
  __builtin_prefetch(h.entries);
  __builtin_prefetch(h.entries + h.bytes / 2);
  __builtin_prefetch(h.entries + h.bytes - 1);
}

Node& File::node(std::uint32_t offset, int key_length, std::uint8_t pad, const std::string& tag) {
  if (const std::size_t page = offset / kPageSize; page < by_page_.size() && offset % kPageSize == 0) {
    const Cached* c = by_page_[page];
    if (c != nullptr && c->key_length == key_length) return by_page_[page]->node;
  }
  auto it = cache_.find(offset);
  if (it != cache_.end() && it->second.key_length == key_length) return it->second.node;
  if (!encoded_.empty()) {
    if (auto e = encoded_.find(offset); e != encoded_.end()) {
      // Still to be written: the decoded page takes the bytes' place.
      Cached c{key_length, pad, Node{}};
      std::string err = decode_page(e->second.data(), key_length, pad, c.node);
      if (!err.empty()) damaged(tag, err + " (page " + std::to_string(offset) + ")");
      if (!c.node.in_order) note_disorder(tag, offset);
      c.node.offset = offset;
      encoded_.erase(e);
      return keep(offset, std::move(c));
    }
  }
  if (offset == 0 || offset % kPageSize != 0 || offset + static_cast<std::uint64_t>(kPageSize) > eof_)
    damaged(tag, "page offset " + std::to_string(offset) + " is outside the file");
  std::uint8_t page[kPageSize];
  if (file_.read_at(offset, page, kPageSize) != kPageSize) damaged(tag, "file is truncated");
  Cached c{key_length, pad, Node{}};
  std::string err = decode_page(page, key_length, pad, c.node);
  if (!err.empty()) damaged(tag, err + " (page " + std::to_string(offset) + ")");
  if (!c.node.in_order) note_disorder(tag, offset);
  c.node.offset = offset;
  return keep(offset, std::move(c));
}

void File::mark_dirty(std::uint32_t offset, int key_length, std::uint8_t pad) {
  auto it = cache_.find(offset);
  if (it != cache_.end()) {
    it->second.key_length = key_length;
    it->second.pad = pad;
    if (const std::size_t page = offset / kPageSize; page < hints_.size()) hint(page, it->second.node);
  }
  dirty_.insert(offset);
  changed_ = true;
  ++stamp_;
}

void File::mark_links_dirty(std::uint32_t offset) {
  links_dirty_.insert(offset);
  changed_ = true;
  ++stamp_;
}

Node& File::new_node(int key_length, std::uint8_t pad, bool leaf) {
  const std::uint32_t off = new_page();
  Cached c{key_length, pad, Node{}};
  c.node.offset = off;
  c.node.leaf = leaf;
  return keep(off, std::move(c));
}

std::uint32_t File::new_page() {
  std::uint32_t off;
  if (free_head_ != 0 && free_head_ != kNone && free_head_ % kPageSize == 0 && free_head_ + kPageSize <= eof_) {
    off = free_head_;
    std::uint8_t buf[4] = {};
    file_.read_at(off, buf, 4);
    // A page freed in this scope still holds its link in the cache only.
    auto it = cache_.find(off);
    if (it != cache_.end() && it->second.key_length == -1) free_head_ = it->second.node.left;
    else free_head_ = get32(buf);
  } else {
    off = static_cast<std::uint32_t>(eof_);
    eof_ += kPageSize;
  }
  dirty_.insert(off);
  changed_ = true;
  ++stamp_;
  return off;
}

void File::put_encoded(std::uint32_t offset, const std::uint8_t* page) {
  cache_.erase(offset);
  if (offset / kPageSize < by_page_.size()) by_page_[offset / kPageSize] = nullptr;
  std::memcpy(encoded_[offset].data(), page, kPageSize);
  dirty_.insert(offset);
  changed_ = true;
  ++stamp_;
}

void File::free_page(std::uint32_t offset) {
  // Written with the scope's other pages: the link to the previous head.
  encoded_.erase(offset);
  Cached c{-1, 0, Node{}};
  c.node.left = free_head_;
  keep(offset, std::move(c));
  dirty_.insert(offset);
  free_head_ = offset;
  changed_ = true;
  ++stamp_;
}

std::uint32_t File::append_header() {
  write_dirty();  // pages allocated at the end must land before the header
  std::uint64_t off = file_.size();
  if (eof_ > off) off = eof_;
  std::vector<std::uint8_t> zeros(kHeaderSize, 0);
  file_.write_at(off, zeros.data(), zeros.size());
  size_ = off + kHeaderSize;
  eof_ = off + kHeaderSize;
  changed_ = true;
  return static_cast<std::uint32_t>(off);
}

std::vector<std::uint8_t> File::read_bytes(std::uint32_t offset, std::size_t n, const std::string& tag) const {
  std::vector<std::uint8_t> buf(n);
  if (offset % kPageSize != 0 || offset + n > size_ || file_.read_at(offset, buf.data(), n) != n)
    damaged(tag, "header at " + std::to_string(offset) + " is outside the file");
  return buf;
}

void File::write_bytes(std::uint32_t offset, const std::vector<std::uint8_t>& bytes) {
  file_.write_at(offset, bytes.data(), bytes.size());
  grown_to(offset + bytes.size());
  changed_ = true;
  ++stamp_;
}

void File::sync() {
  if (!unsynced_) return;
  file_.sync();
  unsynced_ = false;
}

}  // namespace xbase::cdx
