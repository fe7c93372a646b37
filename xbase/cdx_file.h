// The pages of one open CDX file: decoded-page cache, free-page list, and the
// shared-mode lock and change-counter protocol. In shared mode every
// operation runs inside a read or write lock on the lock byte; on taking a
// lock the free-list head and change counter are re-read and the cache is
// dropped when another process changed the file. Changed pages are written
// when the outermost write lock ends, followed by the free-list head and (in
// shared mode) the incremented change counter.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/file.h"
#include "xbase/cdx_page.h"

namespace xbase::cdx {

class File {
 public:
  File(platform::File file, bool shared);
  const std::string& path() const { return file_.path(); }
  bool shared() const { return shared_; }

  // Lock scopes (nestable; a read inside a write is part of the write).
  void begin_read();
  void end_read();
  void begin_write();
  void end_write();
  // Ends a write scope that failed: pages changed in it are dropped unwritten
  // (the cache is emptied and the file's state re-read at the next lock), so
  // a damage found half-way through a change never reaches the file.
  void abandon_write();
  // Bumps whenever the cache was dropped because the file changed.
  std::uint64_t generation() const { return generation_; }
  // Bumps with every change made through this object and whenever the cache
  // is dropped: a position in a tree taken at one stamp holds while the
  // stamp is unchanged.
  std::uint64_t stamp() const { return stamp_ + generation_; }

  // Asks the processor for what a search of the cached page at `offset`
  // reads first, so that it arrives while the search gets there.
  void prefetch(std::uint32_t offset) const;
  // Decoded page at `offset`; `tag` names the tag in damage errors.
  Node& node(std::uint32_t offset, int key_length, std::uint8_t pad, const std::string& tag);
  void mark_dirty(std::uint32_t offset, int key_length, std::uint8_t pad);
  // Only the sibling links of a cached page changed: the page keeps its
  // bytes (and the entry layout its writer chose) and gets new links.
  void mark_links_dirty(std::uint32_t offset);
  // A new page (from the free list or the end of the file), not yet written.
  Node& new_node(int key_length, std::uint8_t pad, bool leaf);
  // The offset a new page gets, taken as new_node takes it; the page's bytes
  // follow through put_encoded before the scope ends (tree builds encode
  // their pages themselves rather than through decoded nodes).
  std::uint32_t new_page();
  void put_encoded(std::uint32_t offset, const std::uint8_t* page);
  void free_page(std::uint32_t offset);
  // 1024 zero bytes appended at the end of the file; returns their offset.
  std::uint32_t append_header();

  // Raw header bytes (tag or directory headers).
  std::vector<std::uint8_t> read_bytes(std::uint32_t offset, std::size_t n, const std::string& tag) const;
  void write_bytes(std::uint32_t offset, const std::vector<std::uint8_t>& bytes);

  std::uint64_t end_of_file() const { return eof_; }
  std::uint32_t free_head() const { return free_head_; }
  // Forgets the free-page list (its pages stay unused), written with the
  // scope's other changes.
  void drop_free_list() {
    free_head_ = 0;
    changed_ = true;
  }
  void sync();
  [[noreturn]] void damaged(const std::string& tag, const std::string& what) const;

  // A tag found with keys out of byte order (written under another
  // collation) can be walked but neither sought nor written. What was found
  // for a tag, "" while nothing was.
  std::string disorder(const std::string& tag) const;
  [[noreturn]] void out_of_order(const std::string& tag, std::uint32_t page);

 private:
  // What a search reads of a page (the key length checked, the node's
  // fields and its entries' place) comes first, in one cache line.
  struct Cached {
    int key_length;
    std::uint8_t pad;
    Node node;
  };
  void refresh_after_lock();
  void lock_for_scope(bool exclusive, int& depth);
  void note_disorder(const std::string& tag, std::uint32_t page);
  void write_dirty();
  // After a write that ended at `end`: the file is at least that long.
  void grown_to(std::uint64_t end);
  // Drops every cached page and re-reads the free-list head and counter.
  void forget_cache();
  Node& keep(std::uint32_t offset, Cached c);

  platform::File file_;
  bool shared_;
  int read_depth_ = 0;
  int write_depth_ = 0;
  bool changed_ = false;        // something written in this write scope
  bool unsynced_ = false;       // written since the last sync
  std::uint32_t free_head_ = 0;
  std::uint32_t counter_ = 0;
  std::uint64_t eof_ = 0;         // the file's end, with pages allocated but not yet written
  std::uint64_t size_ = 0;        // the file's length as last known (asked or written)
  std::uint64_t generation_ = 0;
  std::uint64_t stamp_ = 0;
  std::map<std::string, std::string> disorders_;  // by tag name
  std::unordered_map<std::uint32_t, Cached> cache_;
  // The cached pages by page number (offset / 512), so that a search finds a
  // page without hashing; kept in step with cache_ by keep() and the clears.
  std::vector<Cached*> by_page_;
  // Where each cached page's entries were when it was kept or last marked
  // changed: a hint for prefetch() alone (asking for memory that has moved
  // since does no harm), never read through.
  struct Hint {
    const char* entries = nullptr;
    std::uint32_t bytes = 0;
  };
  std::vector<Hint> hints_;
  void hint(std::size_t page, const Node& node);
  // Pages of this scope given as bytes; decoded into the cache when read.
  std::unordered_map<std::uint32_t, std::array<std::uint8_t, kPageSize>> encoded_;
  std::unordered_set<std::uint32_t> dirty_;
  std::unordered_set<std::uint32_t> links_dirty_;
  std::vector<std::uint32_t> write_offsets_;  // write_dirty()'s scratch
  std::vector<std::uint8_t> write_pages_;
};

}  // namespace xbase::cdx
