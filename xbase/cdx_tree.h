// One B+ tree of a CDX file (a tag's keys, or the tag directory): searching,
// walking, inserting and removing (key, record number) entries, and building
// a tree from sorted entries. Pages come from cdx::File, inside its locks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "xbase/cdx_file.h"
#include "xbase/cdx_sorted_keys.h"

namespace xbase::cdx {

// Where a search or step of a tree ended: a leaf page and an entry in it.
struct Cursor {
  std::uint32_t leaf = kNone;
  int index = 0;
};

class Tree {
 public:
  Tree(File& file, std::uint32_t root, int key_length, std::uint8_t pad, std::string name)
      : file_(file), root_(root), key_length_(key_length), pad_(pad), name_(std::move(name)) {}

  std::uint32_t root() const { return root_; }
  int key_length() const { return key_length_; }
  std::uint8_t pad() const { return pad_; }
  const std::string& name() const { return name_; }

  // Searches; false when there is no such entry. Each search that finds an
  // entry leaves where() on it. Searches by key refuse (Error Unsupported) a
  // tree whose pages they find out of key order; first, last and step only
  // follow the pages' links and walk any tree.
  bool first(Entry& out);
  bool last(Entry& out);
  // The entry after (right) or before the one at `at`, along the leaf
  // chain. Stale when the entry at `at` is no longer (key, recno).
  enum class Moved { Found, End, Stale };
  Moved step(Cursor at, const std::string& key, std::uint32_t recno, bool right, Entry& out);
  Cursor where() const { return where_; }
  bool seek_ge(const std::string& key, std::uint32_t recno, Entry& out);  // first >= (key, recno)
  bool seek_gt(const std::string& key, std::uint32_t recno, Entry& out);  // first >  (key, recno)
  bool seek_lt(const std::string& key, std::uint32_t recno, Entry& out);  // last  <  (key, recno)
  bool seek_le(const std::string& key, std::uint32_t recno, Entry& out);  // last  <= (key, recno)
  bool contains(const std::string& key, std::uint32_t recno);
  // Whether some entry has exactly this key (any record).
  bool has_key(const std::string& key);

  // Changes; call inside a write lock of the file.
  void insert(const std::string& key, std::uint32_t recno);
  bool remove(const std::string& key, std::uint32_t recno);

  // Every entry in order, following the leaf level's sibling links.
  void for_each(const std::function<void(const Entry&)>& fn);

  // Writes a new tree holding the sorted entries; returns its root offset.
  static std::uint32_t build(File& file, int key_length, std::uint8_t pad, const SortedKeys& sorted,
                             const std::string& name);

 private:
  struct Step {
    std::uint32_t offset;
    int index;
  };
  Node& node(std::uint32_t offset) { return file_.node(offset, key_length_, pad_, name_); }
  void dirty(std::uint32_t offset) { file_.mark_dirty(offset, key_length_, pad_); }
  void relink(std::uint32_t offset) { file_.mark_links_dirty(offset); }
  bool edge(bool right, Entry& out);
  bool found(std::uint32_t leaf, int index, Entry& out);
  std::vector<Step> locate(const std::string& key, std::uint32_t recno, bool after);
  // The search of locate: the leaf step, and (when asked) the whole path.
  Step descend(const std::string& key, std::uint32_t recno, bool after, std::vector<Step>* path);
  bool seek(const std::string& key, std::uint32_t recno, bool after, bool forward, Entry& out);
  bool step_side(std::uint32_t leaf, bool right, Entry& out);
  void check_side(const Entry& got, const std::string& key, std::uint32_t recno, int low, int high);
  void settle(std::vector<Step>& path);
  void drop_page(std::uint32_t off, Node& parent, int pidx);
  void grow_root(std::uint32_t off);
  void split_page(std::uint32_t off, std::uint32_t parent_off, int pidx);
  std::vector<std::vector<Entry>> split(const Node& n);

  File& file_;
  std::uint32_t root_;
  int key_length_;
  std::uint8_t pad_;
  std::string name_;
  Cursor where_;
};

}  // namespace xbase::cdx
