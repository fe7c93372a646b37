// Searching, walking and changing one CDX B+ tree: pages that outgrow their
// 512 bytes are split, pages left empty go back to the free list.
#include "xbase/cdx_tree.h"

#include <array>
#include <cassert>
#include <unordered_set>

#include "xbase/assert.h"

namespace xbase::cdx {

namespace {

// Asks for every cache line of a page's entries at once: a search of a page
// that is not in the processor's caches then waits for memory about once
// rather than once for each step of its binary search.
void prefetch_entries(const Node& n) {
  const char* p = reinterpret_cast<const char*>(n.entries.data());
  const std::size_t bytes = n.entries.size() * sizeof(Entry);
  for (std::size_t at = 0; at < bytes; at += 64) __builtin_prefetch(p + at);
}
}  // namespace

std::vector<Tree::Step> Tree::locate(const std::string& key, std::uint32_t recno, bool after) {
  std::vector<Step> path;
  descend(key, recno, after, &path);
  return path;
}

Tree::Step Tree::descend(const std::string& key, std::uint32_t recno, bool after, std::vector<Step>* path) {
  std::uint32_t off = root_;
  std::uint32_t want_left = kNone, want_right = kNone;  // the neighbours the parent page names
  bool left_known = true, right_known = true;
  const Entry* lower = nullptr;  // the parent's entries around the page: its
  const Entry* upper = nullptr;  // keys lie above the one and up to the other
  for (int depth = 0;; ++depth) {
    if (depth > kMaxDepth) file_.damaged(name_, "tree is too deep (a loop in its pages?)");
    Node& n = node(off);
    prefetch_entries(n);
    if (depth == 0 && !n.root) file_.damaged(name_, "root page lacks the root mark");
    // A search is only as good as the order of the keys it passes.
    if (!n.in_order) file_.out_of_order(name_, off);
    // Keys alone are compared: equal keys may straddle pages, and not every
    // writer repeats record numbers in interior entries.
    if (!n.entries.empty() && ((lower && n.entries.front().key < lower->key) ||
                               (upper && n.entries.back().key > upper->key)))
      file_.out_of_order(name_, off);
    // Each page's sibling links must name the pages beside it under its
    // parent, so a broken or looping chain is found as soon as a search
    // passes through it.
    if ((left_known && n.left != want_left) || (right_known && n.right != want_right))
      file_.damaged(name_, "sibling links of page " + std::to_string(off) + " disagree with its parent page");
    // Binary search for the first entry at or after (after: beyond) the
    // searched one. On a page whose keys are out of order it still stops
    // where the entry before fails and the entry found passes the test.
    auto size = static_cast<int>(n.entries.size());
    int i = 0;
    for (int count = size; count > 0;) {
      const int step = count / 2;
      const Entry& e = n.entries[static_cast<std::size_t>(i + step)];
      const int c = compare_entry(e.key, e.recno, key, recno);
      if (after ? c > 0 : c >= 0) {
        count = step;
      } else {
        i += step + 1;
        count -= step + 1;
      }
    }
    if (n.leaf) {
      if (path) path->push_back({off, i});
      return {off, i};
    }
    if (size == 0) file_.damaged(name_, "empty interior page at " + std::to_string(off));
    if (i == size) i = size - 1;
    if (path) path->push_back({off, i});
    left_known = i > 0;
    right_known = i + 1 < size;
    if (left_known) want_left = n.entries[i - 1].child;
    if (right_known) want_right = n.entries[i + 1].child;
    lower = i > 0 ? &n.entries[i - 1] : nullptr;
    upper = &n.entries[i];
    off = n.entries[i].child;
    file_.prefetch(off);
  }
}

// Down the first (or last) child of every level to the leaf at that end.
// Each page on the way must be the end of its level.
bool Tree::edge(bool right, Entry& out) {
  std::uint32_t off = root_;
  for (int depth = 0;; ++depth) {
    if (depth > kMaxDepth) file_.damaged(name_, "tree is too deep (a loop in its pages?)");
    Node& n = node(off);
    if (depth == 0 && !n.root) file_.damaged(name_, "root page lacks the root mark");
    if ((right ? n.right : n.left) != kNone)
      file_.damaged(name_, "sibling links of page " + std::to_string(off) + " disagree with its parent page");
    if (n.leaf) {
      if (n.entries.empty()) return step_side(off, !right, out);
      return found(off, right ? static_cast<int>(n.entries.size()) - 1 : 0, out);
    }
    if (n.entries.empty()) file_.damaged(name_, "empty interior page at " + std::to_string(off));
    off = right ? n.entries.back().child : n.entries.front().child;
  }
}

bool Tree::found(std::uint32_t leaf, int index, Entry& out) {
  out = node(leaf).entries[static_cast<std::size_t>(index)];
  where_ = Cursor{leaf, index};
  return true;
}

Tree::Moved Tree::step(Cursor at, const std::string& key, std::uint32_t recno, bool right, Entry& out) {
  if (at.leaf == kNone) return Moved::Stale;
  Node& n = node(at.leaf);
  const auto size = static_cast<int>(n.entries.size());
  if (!n.leaf || at.index < 0 || at.index >= size) return Moved::Stale;
  const Entry& e = n.entries[static_cast<std::size_t>(at.index)];
  if (e.recno != recno || e.key != key) return Moved::Stale;
  const int i = right ? at.index + 1 : at.index - 1;
  const bool ok = i >= 0 && i < size ? found(at.leaf, i, out) : step_side(at.leaf, right, out);
  return ok ? Moved::Found : Moved::End;
}

// Steps along the leaf level from `leaf` to the nearest entry in the given
// direction. Empty leaves on the way are passed over. Every page reached
// must link back to the page it was reached from, so the chain cannot loop.
bool Tree::step_side(std::uint32_t leaf, bool right, Entry& out) {
  std::uint32_t from = leaf;
  std::uint32_t off = right ? node(leaf).right : node(leaf).left;
  while (off != kNone) {
    if (off == leaf || off % kPageSize != 0 || off + std::uint64_t{kPageSize} > file_.end_of_file())
      file_.damaged(name_, "sibling links of page " + std::to_string(from) + " lead outside the tree");
    Node& n = node(off);
    if (!n.leaf) file_.damaged(name_, "sibling of a leaf is not a leaf");
    if ((right ? n.left : n.right) != from)
      file_.damaged(name_, "sibling links of pages " + std::to_string(from) + " and " + std::to_string(off) +
                               " disagree (a loop in the sibling links?)");
    if (!n.entries.empty()) return found(off, right ? 0 : static_cast<int>(n.entries.size()) - 1, out);
    from = off;
    off = right ? n.right : n.left;
  }
  return false;
}

// An entry reached through a sibling link must lie on the searched side of
// the search key. Anything else means the pages' keys are out of order
// (ordered under another collation, or a page linked into the wrong place):
// the search cannot be answered.
void Tree::check_side(const Entry& got, const std::string& key, std::uint32_t recno, int low, int high) {
  int c = compare_entry(got.key, got.recno, key, recno);
  if (c < low || c > high) file_.out_of_order(name_, where_.leaf);
}

// The first entry at or after the searched one (`after`: beyond it), or
// going backward the last entry before it (`after`: at or before it).
bool Tree::seek(const std::string& key, std::uint32_t recno, bool after, bool forward, Entry& out) {
  const Step at = descend(key, recno, after, nullptr);
  if (forward) {
    if (at.index < static_cast<int>(node(at.offset).entries.size())) return found(at.offset, at.index, out);
  } else if (at.index > 0) {
    return found(at.offset, at.index - 1, out);
  }
  if (!step_side(at.offset, forward, out)) return false;
  if (forward) {
    check_side(out, key, recno, after ? 1 : 0, 1);
  } else {
    check_side(out, key, recno, -1, after ? 0 : -1);
  }
  return true;
}

bool Tree::seek_ge(const std::string& key, std::uint32_t recno, Entry& out) {
  return seek(key, recno, false, true, out);
}

bool Tree::seek_gt(const std::string& key, std::uint32_t recno, Entry& out) {
  return seek(key, recno, true, true, out);
}

bool Tree::seek_lt(const std::string& key, std::uint32_t recno, Entry& out) {
  return seek(key, recno, false, false, out);
}

bool Tree::seek_le(const std::string& key, std::uint32_t recno, Entry& out) {
  return seek(key, recno, true, false, out);
}

bool Tree::first(Entry& out) { return edge(false, out); }

bool Tree::last(Entry& out) { return edge(true, out); }

bool Tree::contains(const std::string& key, std::uint32_t recno) {
  Entry e;
  return seek_ge(key, recno, e) && e.recno == recno && e.key == key;
}

bool Tree::has_key(const std::string& key) {
  Entry e;
  return seek_ge(key, 0, e) && e.key == key;
}

void Tree::insert(const std::string& key, std::uint32_t recno) {
  auto path = locate(key, recno, false);
  Node& leaf = node(path.back().offset);
  leaf.entries.insert(leaf.entries.begin() + path.back().index, Entry{key, recno, 0});
  settle(path);
}

bool Tree::remove(const std::string& key, std::uint32_t recno) {
  auto path = locate(key, recno, false);
  Node& leaf = node(path.back().offset);
  int i = path.back().index;
  if (i >= static_cast<int>(leaf.entries.size()) || leaf.entries[i].recno != recno || leaf.entries[i].key != key)
    return false;
  leaf.entries.erase(leaf.entries.begin() + i);
  settle(path);
  return true;
}

std::vector<std::vector<Entry>> Tree::split(const Node& n) {
  std::vector<std::vector<Entry>> chunks;
  const auto& es = n.entries;
  Node probe;
  probe.leaf = n.leaf;
  std::size_t mid = es.size() / 2;
  probe.entries.assign(es.begin(), es.begin() + static_cast<long>(mid));
  bool left_fits = node_fits(probe, key_length_, pad_);
  probe.entries.assign(es.begin() + static_cast<long>(mid), es.end());
  if (mid > 0 && left_fits && node_fits(probe, key_length_, pad_)) {
    chunks.emplace_back(es.begin(), es.begin() + static_cast<long>(mid));
    chunks.emplace_back(es.begin() + static_cast<long>(mid), es.end());
    return chunks;
  }
  std::size_t start = 0;
  while (start < es.size()) {
    std::size_t end = start + 1;
    while (end < es.size()) {
      probe.entries.assign(es.begin() + static_cast<long>(start), es.begin() + static_cast<long>(end + 1));
      if (!node_fits(probe, key_length_, pad_)) break;
      ++end;
    }
    chunks.emplace_back(es.begin() + static_cast<long>(start), es.begin() + static_cast<long>(end));
    start = end;
  }
  return chunks;
}

// An empty page other than the root leaves the tree: its neighbours are
// linked past it and its parent's entry goes.
void Tree::drop_page(std::uint32_t off, Node& parent, int pidx) {
  const Node& n = node(off);
  if (n.left != kNone) {
    node(n.left).right = n.right;
    relink(n.left);
  }
  if (n.right != kNone) {
    node(n.right).left = n.left;
    relink(n.right);
  }
  parent.entries.erase(parent.entries.begin() + pidx);
  file_.free_page(off);
}

// A root that outgrew its page keeps its offset: its content moves to new
// pages below it, which it then points to.
void Tree::grow_root(std::uint32_t off) {
  std::vector<std::vector<Entry>> chunks = split(node(off));
  const bool leaf = node(off).leaf;
  std::vector<Entry> tops;
  std::uint32_t prev = kNone;
  for (auto& chunk : chunks) {
    Node& c = file_.new_node(key_length_, pad_, leaf);
    c.left = prev;
    if (prev != kNone) node(prev).right = c.offset;
    tops.push_back(Entry{chunk.back().key, chunk.back().recno, c.offset});
    c.entries = std::move(chunk);
    prev = c.offset;
  }
  Node& r = node(off);
  r.leaf = false;
  r.left = r.right = kNone;
  r.entries = std::move(tops);
  dirty(off);
}

// A page that outgrew its 512 bytes keeps its first part; the rest go to new
// pages linked in after it, and its parent's entry becomes one per page.
void Tree::split_page(std::uint32_t off, std::uint32_t parent_off, int pidx) {
  Node& n = node(off);
  std::vector<std::vector<Entry>> chunks = split(n);
  const bool leaf = n.leaf;
  const std::uint32_t right = n.right;
  std::vector<Entry> ups;
  n.entries = std::move(chunks[0]);
  ups.push_back(Entry{n.entries.back().key, n.entries.back().recno, off});
  std::uint32_t prev = off;
  for (std::size_t k = 1; k < chunks.size(); ++k) {
    Node& c = file_.new_node(key_length_, pad_, leaf);
    c.left = prev;
    node(prev).right = c.offset;
    ups.push_back(Entry{chunks[k].back().key, chunks[k].back().recno, c.offset});
    c.entries = std::move(chunks[k]);
    prev = c.offset;
  }
  node(prev).right = right;
  if (right != kNone) {
    node(right).left = prev;
    relink(right);
  }
  Node& parent = node(parent_off);
  parent.entries.erase(parent.entries.begin() + pidx);
  parent.entries.insert(parent.entries.begin() + pidx, ups.begin(), ups.end());
}

// Works up the path of a change from its leaf: pages left empty are dropped,
// pages that overflow are split, and each parent's entry takes its child's
// last key; it stops where nothing above changes.
void Tree::settle(std::vector<Step>& path) {
  XBASE_ASSERT(!path.empty() && path.front().offset == root_);
  for (int d = static_cast<int>(path.size()) - 1; d >= 0; --d) {
    const std::uint32_t off = path[static_cast<std::size_t>(d)].offset;
    Node& n = node(off);
    dirty(off);
    const Step* above = d > 0 ? &path[static_cast<std::size_t>(d) - 1] : nullptr;
    Node* parent = above != nullptr ? &node(above->offset) : nullptr;
    const int pidx = above != nullptr ? above->index : -1;
    XBASE_ASSERT(n.root || (parent != nullptr && pidx >= 0 && pidx < static_cast<int>(parent->entries.size())));

    if (n.entries.empty()) {
      if (n.root) {  // an empty tree is a single empty root leaf
        n.leaf = true;
        return;
      }
      drop_page(off, *parent, pidx);
      continue;
    }
    if (!node_fits(n, key_length_, pad_)) {
      if (n.root) {
        grow_root(off);
        return;
      }
      split_page(off, above->offset, pidx);
      continue;
    }
    if (parent == nullptr) return;
    Entry& pe = parent->entries[static_cast<std::size_t>(pidx)];
    const Entry& lastn = n.entries.back();
    if (pe.key == lastn.key && pe.recno == lastn.recno) return;  // nothing above changes
    pe.key = lastn.key;
    pe.recno = lastn.recno;
  }
}

void Tree::for_each(const std::function<void(const Entry&)>& fn) {
  std::uint32_t off = root_;
  for (int depth = 0;; ++depth) {
    if (depth > kMaxDepth) file_.damaged(name_, "tree is too deep (a loop in its pages?)");
    Node& n = node(off);
    if (n.leaf) break;
    if (n.entries.empty()) file_.damaged(name_, "empty interior page at " + std::to_string(off));
    off = n.entries.front().child;
  }
  std::unordered_set<std::uint32_t> seen;
  while (off != kNone) {
    if (!seen.insert(off).second) file_.damaged(name_, "loop in the sibling links");
    Node& n = node(off);
    if (!n.leaf) file_.damaged(name_, "sibling of a leaf is not a leaf");
    std::uint32_t next = n.right;
    for (const Entry& e : n.entries) fn(e);
    off = next;
  }
}

std::uint32_t Tree::build(File& file, int key_length, std::uint8_t pad, const SortedKeys& sorted,
                          const std::string& name) {
  std::uint32_t max_recno = 0;
  for (std::size_t k = 0; k < sorted.size(); ++k) max_recno = std::max(max_recno, sorted.recno(k));
  const int req = leaf_entry_bytes(key_length, max_recno);
  const auto L = static_cast<std::size_t>(key_length);
  // Leaves filled left to right as far as they go, each encoded as soon as
  // its right neighbour has its page; then each level above.
  std::vector<Entry> level;  // (last key, recno, page) of the level just written
  std::vector<LeafKey> keys;
  std::array<std::uint8_t, kPageSize> page;
  std::size_t i = 0;
  std::uint32_t prev = kNone;
  std::uint32_t off = file.new_page();
  for (;;) {
    // Each key is measured once, against the one before it on the page.
    keys.clear();
    int used = 0;
    while (i < sorted.size()) {
      sorted.prefetch(i + 16);
      const char* k = sorted.key(i);
      const int trl = trailing_pads(k, key_length, pad);
      const int dup =
          keys.empty() ? 0 : shared_prefix(keys.back().key, k, key_length - std::max(keys.back().trl, trl));
      const int cost = req + key_length - dup - trl;
      if (used + cost > kLfSpace) break;
      used += cost;
      keys.push_back(LeafKey{k, sorted.recno(i), dup, trl});
      ++i;
    }
    const bool more = i < sorted.size();
    const std::uint32_t next = more ? file.new_page() : kNone;
    const int n = static_cast<int>(keys.size());
    const bool fits = encode_leaf(keys.data(), n, key_length, false, prev, next, page.data());
    assert(fits);
    (void)fits;
    file.put_encoded(off, page.data());
    if (!keys.empty()) level.push_back(Entry{std::string(keys.back().key, L), keys.back().recno, off});
    if (!more) break;
    prev = off;
    off = next;
  }
  if (level.empty()) {  // no keys: a single empty root leaf
    file.node(off, key_length, pad, name).root = true;
    return off;
  }
  const std::size_t cap = static_cast<std::size_t>(interior_capacity(key_length));
  while (level.size() > 1) {
    std::vector<Entry> up;
    prev = kNone;
    for (std::size_t k = 0; k < level.size(); k += cap) {
      Node& n = file.new_node(key_length, pad, false);
      n.left = prev;
      if (prev != kNone) file.node(prev, key_length, pad, name).right = n.offset;
      std::size_t end = std::min(level.size(), k + cap);
      n.entries.assign(level.begin() + static_cast<long>(k), level.begin() + static_cast<long>(end));
      up.push_back(Entry{n.entries.back().key, n.entries.back().recno, n.offset});
      prev = n.offset;
    }
    level = std::move(up);
  }
  std::uint32_t root = level.front().child;
  file.node(root, key_length, pad, name).root = true;
  return root;
}

}  // namespace xbase::cdx
