// Checking each tag's tree and keys against the records, and rebuilding the
// tags that disagree.
#include "xbase/cdx_repair.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "xbase/ascii.h"
#include "xbase/cdx_index_scope.h"
#include "xbase/error.h"

namespace xbase::cdx {

namespace {

constexpr std::string_view kPageOutOfOrder = ": keys out of order";

bool entry_less(const Entry& a, const Entry& b) { return compare_entry(a.key, a.recno, b.key, b.recno) < 0; }

// Whether a tag header can be opened: key length and expression pool in range.
bool key_length_readable(const std::vector<std::uint8_t>& h) {
  const int kl = get16(h.data() + kHdrKeyLength);
  const int ko = get16(h.data() + kHdrKeyOffset), kx = get16(h.data() + kHdrKeyLengthExpr);
  const int fo = get16(h.data() + kHdrForOffset), fl = get16(h.data() + kHdrForLength);
  return kl >= 1 && kl <= kMaxKeyLength && kx >= 1 && ko + kx <= kPoolSize && (fl == 0 || fo + fl <= kPoolSize) &&
         h[kHdrPool + ko] != 0;
}

// A tag's keys against the records' (`want`, in record order): exactly one
// entry per record key, or for a unique tag one entry per distinct key, held
// by a record with that key. The tree's order was checked by its walk, so
// each entry need only be matched with its record's key.
std::string compare_keys(const Tag& t, const std::vector<Entry>& have, std::vector<Entry>& want,
                         std::uint32_t count) {
  if (!t.unique) {
    if (have.size() != want.size())
      return std::to_string(have.size()) + " keys, the records give " + std::to_string(want.size());
    constexpr std::uint32_t kUnmatched = 0xFFFFFFFFu;
    std::vector<std::uint32_t> at(std::size_t{count} + 1, kUnmatched);
    for (std::size_t k = 0; k < want.size(); ++k) at[want[k].recno] = static_cast<std::uint32_t>(k);
    for (const Entry& e : have) {
      if (e.recno == 0 || e.recno > count || at[e.recno] == kUnmatched || want[at[e.recno]].key != e.key)
        return "key of record " + std::to_string(e.recno) + " differs from the records'";
      at[e.recno] = kUnmatched;  // matched once
    }
    return "";
  }
  std::sort(want.begin(), want.end(), entry_less);
  std::size_t distinct = 0;
  for (std::size_t k = 0; k < want.size(); ++k)
    if (k == 0 || want[k].key != want[k - 1].key) ++distinct;
  if (have.size() != distinct)
    return std::to_string(have.size()) + " keys, the records give " + std::to_string(distinct);
  for (std::size_t k = 0; k < have.size(); ++k) {
    if (k > 0 && have[k].key == have[k - 1].key) return "unique key repeated";
    if (!std::binary_search(want.begin(), want.end(), have[k], entry_less))
      return "record " + std::to_string(have[k].recno) + " does not have its key";
  }
  return "";
}

}  // namespace

std::string walk_tree(File& f, std::uint32_t root, int key_length, std::uint8_t pad, const std::string& name,
                      std::vector<std::uint32_t>& used, std::vector<Entry>& leaves) {
  try {
    std::vector<std::uint32_t> level{root};
    for (int depth = 0; depth < kMaxDepth; ++depth) {
      std::vector<std::uint32_t> below;
      bool leaf_level = false;
      for (std::size_t i = 0; i < level.size(); ++i) {
        const std::uint32_t off = level[i];
        used.push_back(off);
        const Node& n = f.node(off, key_length, pad, name);
        auto where = [off] { return "page " + std::to_string(off); };
        if (i == 0) leaf_level = n.leaf;
        if (n.leaf != leaf_level) return where() + ": leaves at different depths";
        if (n.root != (depth == 0)) return where() + ": wrong root mark";
        if (n.left != (i == 0 ? kNone : level[i - 1]) || n.right != (i + 1 == level.size() ? kNone : level[i + 1]))
          return where() + ": sibling links broken";
        if (depth > 0 && n.entries.empty()) return where() + ": empty page below the root";
        if (!n.leaf && n.entries.empty()) return where() + ": empty interior page";
        for (std::size_t k = 1; k < n.entries.size(); ++k)
          if (!entry_less(n.entries[k - 1], n.entries[k])) return where() + std::string(kPageOutOfOrder);
        if (!leaf_level && !leaves.empty()) return where() + ": interior page below a leaf";
        if (n.leaf) {
          if (!leaves.empty() && !n.entries.empty() && !entry_less(leaves.back(), n.entries.front()))
            return where() + ": keys out of order with the page before";
          leaves.insert(leaves.end(), n.entries.begin(), n.entries.end());
          continue;
        }
        for (const Entry& e : n.entries) {
          const Node& c = f.node(e.child, key_length, pad, name);
          if (c.entries.empty() || c.entries.back().key != e.key || c.entries.back().recno != e.recno)
            return where() + ": entry does not name the last key of page " + std::to_string(e.child);
          below.push_back(e.child);
        }
      }
      if (leaf_level) break;
      level = std::move(below);
      if (depth + 1 == kMaxDepth) return "tree deeper than " + std::to_string(kMaxDepth) + " levels";
    }
  } catch (const Error& e) {
    return e.what();
  }
  std::vector<std::uint32_t> sorted = used;
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return "a page is used twice";
  return "";
}

void mend_tag_roots(const std::string& native_path, IndexRepair& out) {
  std::optional<platform::File> opened;
  try {
    opened = platform::File::open_locked(native_path, false);
  } catch (const platform::Error& e) {
    throw Error(ErrorKind::NotFound, native_path, e.what());
  }
  if (!opened) throw Error(ErrorKind::SharingViolation, native_path, "index file is in use by another process");
  platform::File pf = std::move(*opened);
  if (pf.size() <= kHeaderSize) throw Error(ErrorKind::Damaged, native_path, "index file damaged: file is too short for an index");
  File f(std::move(pf), true);
  f.begin_write();
  try {
    std::vector<std::uint8_t> h = f.read_bytes(0, kHeaderSize, "(directory)");
    Tree dir(f, get32(h.data() + kHdrRoot), kDirKeyLength, ' ', "(directory)");
    std::vector<Entry> names;
    dir.for_each([&](const Entry& e) { names.push_back(e); });
    for (const Entry& e : names) {
      const std::string name = trim_blanks(e.key);
      std::vector<std::uint8_t> th;
      if (e.recno % kPageSize == 0 && e.recno + std::uint64_t{kHeaderSize} <= f.end_of_file())
        th = f.read_bytes(e.recno, kHeaderSize, name);
      if (th.empty() || !key_length_readable(th)) {
        dir.remove(e.key, e.recno);
        out.dropped.push_back(name);
        continue;
      }
      const int kl = get16(th.data() + kHdrKeyLength);
      const std::uint32_t root = get32(th.data() + kHdrRoot);
      bool root_ok = false;
      try {
        root_ok = root % kPageSize == 0 && f.node(root, kl, ' ', name).root;
      } catch (const Error&) {
      }
      if (root_ok) continue;
      // An empty root leaf in fresh space at the end (the free list may be
      // as unsound as the tree).
      Node empty;
      empty.root = true;
      std::vector<std::uint8_t> page(kPageSize, 0);
      encode_page(empty, kl, ' ', page.data());
      const std::uint32_t at = f.append_header();
      f.write_bytes(at, page);
      put32(th.data() + kHdrRoot, at);
      f.write_bytes(e.recno, th);
    }
  } catch (...) {
    f.abandon_write();
    throw;
  }
  f.end_write();
  f.sync();
}

void repair_tags(Index& ix, const RecordSource& records, std::uint32_t count, IndexRepair& out) {
  WriteScope scope(ix);
  File& f = ix.file();
  const int n = ix.tag_count();
  std::vector<std::vector<Entry>> want(static_cast<std::size_t>(n));
  std::vector<int> checked;
  // A tag this engine does not write to (an expression or collation of
  // another program's) cannot have been left mid-change by it: its pages are
  // only noted as in use.
  std::vector<int> foreign;
  for (int t = 0; t < n; ++t) (ix.tag(t).key && ix.tag(t).refusal.empty() ? checked : foreign).push_back(t);
  for (int t : checked) want[static_cast<std::size_t>(t)].reserve(count);
  std::string key;
  for (std::uint32_t r = 1; r <= count; ++r) {
    const std::uint8_t* rec = records(r);
    for (int t : checked)
      if (ix.record_key(ix.tag(t), rec, r, key)) want[static_cast<std::size_t>(t)].push_back(Entry{key, r, 0});
  }
  std::vector<std::uint32_t> used{0, kPageSize};
  {
    std::vector<Entry> names;
    std::string fault = walk_tree(f, ix.directory().root(), kDirKeyLength, ' ', "(directory)", used, names);
    if (!fault.empty()) f.damaged("(directory)", fault);
  }
  for (int t = 0; t < n; ++t) {
    used.push_back(ix.tag(t).header);
    used.push_back(ix.tag(t).header + kPageSize);
  }
  for (int t : foreign) {
    std::vector<Entry> have;
    walk_tree(f, ix.tag(t).root, ix.tag(t).key_length, ix.tag(t).pad(), ix.tag(t).name, used, have);
  }
  std::vector<int> bad;
  for (int t : checked) {
    const Tag& tag = ix.tag(t);
    std::vector<Entry>& w = want[static_cast<std::size_t>(t)];
    std::vector<Entry> have;
    std::string fault = walk_tree(f, tag.root, tag.key_length, tag.pad(), tag.name, used, have);
    // Keys out of byte order inside one page were never written by this
    // engine, which writes whole sorted pages: another program sorted them
    // its own way (without regard to case, say). Rebuilding that tag in byte
    // order would spoil it for its owner, so it is left as it is.
    if (fault.ends_with(kPageOutOfOrder)) continue;
    if (fault.empty()) fault = compare_keys(tag, have, w, count);
    if (!fault.empty()) bad.push_back(t);
  }
  // The free list, before a rebuild takes pages from it: every page on it
  // inside the file and in no tree.
  std::unordered_set<std::uint32_t> in_use(used.begin(), used.end());
  std::uint32_t free = f.free_head();
  for (std::size_t steps = 0; free != 0 && free != kNone; ++steps) {
    if (free % kPageSize != 0 || free + std::uint64_t{kPageSize} > f.end_of_file() || !in_use.insert(free).second ||
        steps > f.end_of_file() / kPageSize) {
      f.drop_free_list();
      out.free_list_dropped = true;
      break;
    }
    free = get32(f.read_bytes(free, 4, "(free list)").data());
  }
  for (int t : bad) {
    const Tag& tag = ix.tag(t);
    std::vector<Entry>& w = want[static_cast<std::size_t>(t)];
    std::sort(w.begin(), w.end(), entry_less);
    if (tag.unique)
      w.erase(std::unique(w.begin(), w.end(), [](const Entry& a, const Entry& b) { return a.key == b.key; }), w.end());
    SortedKeys keys(tag.key_length, w.size());
    for (const Entry& e : w) std::memcpy(keys.add(e.recno), e.key.data(), static_cast<std::size_t>(tag.key_length));
    keys.keep_order();
    const std::uint32_t root = Tree::build(f, tag.key_length, tag.pad(), keys, tag.name);
    std::vector<std::uint8_t> h = f.read_bytes(tag.header, kHeaderSize, tag.name);
    put32(h.data() + kHdrRoot, root);
    f.write_bytes(tag.header, h);
    out.rebuilt.push_back(tag.name);
  }
}

}  // namespace xbase::cdx
