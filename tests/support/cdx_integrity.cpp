/*
 * Checks a table's index against the table itself and returns text for the first mismatch. The
 * record layout is decoded from the raw table header; Walker then goes through one tree at a time,
 * testing its structure and gathering its leaf entries, which are compared with keys worked out
 * from the records. One set of claimed page offsets is shared by the tree walks and the free-list
 * pass at the end, so a page claimed by two trees, or by a tree and the free list, shows up at the
 * second claim. That is why the order of the passes matters.
 */
#include "cdx_integrity.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "platform/file.h"
#include "support/temp_dir.h"
#include "xbase/cdx_index.h"
#include "xbase/error.h"

namespace testsupport {

namespace {

using xbase::cdx::Entry;
using xbase::cdx::Node;

// Throws when the file is shorter than the 32-byte header; check_cdx_integrity turns that into an
// "error: " result. Numbers are little-endian: count bytes 2C 01 00 00 give 300 records.
xbase::RecordLayout read_layout(const std::string& dbf, std::uint32_t& header_length, std::uint32_t& records) {
  std::string bytes = read_file(dbf);
  if (bytes.size() < 32) throw std::runtime_error("table too short");
  auto u = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  records = u(4) | (u(5) << 8) | (u(6) << 16) | (static_cast<std::uint32_t>(u(7)) << 24);
  header_length = u(8) | (u(9) << 8);
  xbase::RecordLayout l;
  l.record_length = u(10) | (u(11) << 8);
  l.vfp = u(0) >= 0x30 && u(0) <= 0x32;
  // Byte 0 of a record is its deletion mark, so the first field starts at 1.
  int off = 1;
  // Ends at the 0x0D terminator, or when a whole 32-byte descriptor no longer fits in the header.
  for (std::size_t d = 32; d + 32 <= header_length && u(d) != 0x0D; d += 32) {
    xbase::FieldDef f;
    f.name = std::string(bytes.data() + d, strnlen(bytes.data() + d, 11));
    f.type = bytes[d + 11];
    f.length = u(d + 16);
    f.decimals = u(d + 17);
    f.flags = u(d + 18);
    l.fields.push_back(f);
    l.offsets.push_back(off);
    // A character field carries the high byte of its width in the decimals byte: length 44 with
    // decimals 1 takes 300 bytes. The later offsets depend on this.
    off += f.type == 'C' ? f.length + (f.decimals << 8) : f.length;
  }
  std::uint64_t by_size = (bytes.size() - header_length) / static_cast<std::uint64_t>(l.record_length);
  // The smaller count wins: a header that says 10 records over data for 8 gives 8, so the key loop
  // stays within the bytes read.
  records = static_cast<std::uint32_t>(std::min<std::uint64_t>(records > by_size ? by_size : records, by_size));
  return l;
}

// Holds references, so the file, tag and set must outlive it. A second walk of the same tree with
// the same set would stop at the root as a page used twice.
struct Walker {
  xbase::cdx::File& file;
  const xbase::cdx::Tag& tag;
  std::set<std::uint32_t>& used;
  std::vector<Entry> leaves;

  // Goes breadth first. On success `leaves` holds the leaf entries from left to right, which the
  // caller compares by position.
  std::string walk() {
    // Level by level from the root, checking links and parent entries.
    std::vector<std::uint32_t> level{tag.root};
    bool root_level = true;
    for (int depth = 0; depth < 32; ++depth) {
      std::vector<std::uint32_t> below;
      bool is_leaf_level = false;
      for (std::size_t i = 0; i < level.size(); ++i) {
        std::uint32_t off = level[i];
        // The page is claimed before it is read, so a link back to an ancestor or into another
        // tree is reported here instead of being followed.
        if (!used.insert(off).second) return "page " + std::to_string(off) + " is used twice";
        Node& n = file.node(off, tag.key_length, tag.pad(), tag.name);
        std::string where = "page " + std::to_string(off) + " (depth " + std::to_string(depth) + ")";
        if (i == 0) is_leaf_level = n.leaf;
        if (n.leaf != is_leaf_level) return where + ": leaves at different depths";
        if (n.root != root_level) return where + ": wrong root mark";
        // Neighbours in a level must be linked even when their parents differ. In the level 1024,
        // 2048, 3072, page 2048 needs left 1024 and right 3072, and the two outer links are kNone.
        std::uint32_t want_left = i == 0 ? xbase::cdx::kNone : level[i - 1];
        std::uint32_t want_right = i + 1 == level.size() ? xbase::cdx::kNone : level[i + 1];
        if (n.left != want_left || n.right != want_right) return where + ": sibling links broken";
        // Together with the next test this leaves a root leaf as the one page that may be empty,
        // as in a tag without keys.
        if (!n.root && n.entries.empty()) return where + ": empty non-root page";
        if (!n.leaf && n.entries.empty()) return where + ": empty interior page";
        for (std::size_t k = 0; k < n.entries.size(); ++k) {
          if (static_cast<int>(n.entries[k].key.size()) != tag.key_length) return where + ": key of wrong length";
          // The order must be strict and takes in the record number, so the same key and record
          // twice is refused as well.
          if (k > 0 && xbase::cdx::compare_entry(n.entries[k - 1].key, n.entries[k - 1].recno, n.entries[k].key,
                                                 n.entries[k].recno) >= 0)
            return where + ": keys out of order at " + std::to_string(k);
        }
        if (n.leaf) {
          leaves.insert(leaves.end(), n.entries.begin(), n.entries.end());
        } else {
          for (const Entry& e : n.entries) {
            Node& c = file.node(e.child, tag.key_length, tag.pad(), tag.name);
            if (c.entries.empty()) return where + ": child " + std::to_string(e.child) + " is empty";
            // The child's last entry, descending to its rightmost leaf.
            Node* last = &c;
            // These deeper pages have not been claimed yet, so the step limit is what ends a
            // descent through circular links.
            for (int g = 0; g < 32 && !last->leaf; ++g)
              last = &file.node(last->entries.back().child, tag.key_length, tag.pad(), tag.name);
            if (last->entries.empty() || last->entries.back().key != e.key || last->entries.back().recno != e.recno)
              return where + ": entry does not repeat the last key of child " + std::to_string(e.child);
            // Children are added in entry order, which keeps the next level left to right for the
            // sibling test.
            below.push_back(e.child);
          }
        }
      }
      if (is_leaf_level) return "";
      level = std::move(below);
      root_level = false;
    }
    return "tree deeper than 32 levels";
  }
};

}  // namespace

// The path must end in a dot and three letters, since the last four characters are replaced:
// "data/items.dbf" leads to "data/items.cdx".
std::string check_cdx_integrity(const std::string& dbf_native_path) {
  try {
    std::uint32_t header_length = 0, records = 0;
    xbase::RecordLayout layout = read_layout(dbf_native_path, header_length, records);
    std::string cdx = dbf_native_path.substr(0, dbf_native_path.size() - 4) + ".cdx";
    platform::File f = platform::File::open_existing(cdx);
    xbase::cdx::Index ix(std::move(f), false, layout, "CHECK");
    std::string table = read_file(dbf_native_path);
    // Offsets 0 and 512 are the two blocks of the directory's own header, claimed in the same way
    // as the tag headers below.
    std::set<std::uint32_t> used{0, 512};
    // The directory and every tag header.
    {
      // The directory is a tree too, keyed by tag names of 10 characters, so a hand-made Tag lets
      // Walker check it.
      xbase::cdx::Tag dir;
      dir.name = "(directory)";
      dir.root = ix.directory().root();
      dir.key_length = 10;
      Walker w{ix.file(), dir, used, {}};
      std::string err = w.walk();
      if (!err.empty()) return "directory: " + err;
    }
    // The headers are claimed before the first tag's tree is walked, so a tree page lying on the
    // header of a later tag is found too.
    for (int t = 0; t < ix.tag_count(); ++t) {
      const xbase::cdx::Tag& tag = ix.tag(t);
      used.insert(tag.header);
      used.insert(tag.header + 512);
    }
    for (int t = 0; t < ix.tag_count(); ++t) {
      const xbase::cdx::Tag& tag = ix.tag(t);
      Walker w{ix.file(), tag, used, {}};
      std::string err = w.walk();
      if (!err.empty()) return "tag " + tag.name + ": " + err;
      std::vector<Entry> want;
      for (std::uint32_t r = 1; r <= records; ++r) {
        // Records count from 1: with a header of 296 bytes and records of 50, record 3 starts at
        // 396.
        const auto* rec = reinterpret_cast<const std::uint8_t*>(table.data() + header_length +
                                                               static_cast<std::size_t>(r - 1) * layout.record_length);
        std::string key;
        // A false result means the record has no entry in this tag, so none is expected.
        if (ix.record_key(tag, rec, r, key)) want.push_back(Entry{key, r, 0});
      }
      std::sort(want.begin(), want.end(), [](const Entry& a, const Entry& b) {
        return xbase::cdx::compare_entry(a.key, a.recno, b.key, b.recno) < 0;
      });
      if (tag.unique) {
        // One entry per key, held by a record that has that key.
        std::set<std::pair<std::string, std::uint32_t>> have;
        // Several records may share a key, and any of them is accepted as the holder. Leaves are
        // in key order, so comparing neighbours finds a repeated key.
        for (const Entry& e : want) have.insert({e.key, e.recno});
        for (std::size_t k = 0; k < w.leaves.size(); ++k) {
          if (k > 0 && w.leaves[k - 1].key == w.leaves[k].key) return "tag " + tag.name + ": unique key repeated";
          if (!have.count({w.leaves[k].key, w.leaves[k].recno}))
            return "tag " + tag.name + ": record " + std::to_string(w.leaves[k].recno) + " does not have its key";
        }
        continue;
      }
      // Equal sizes are settled first because the loop below indexes both lists with one counter.
      if (w.leaves.size() != want.size())
        return "tag " + tag.name + ": " + std::to_string(w.leaves.size()) + " keys, records give " +
               std::to_string(want.size());
      for (std::size_t k = 0; k < want.size(); ++k)
        if (w.leaves[k].key != want[k].key || w.leaves[k].recno != want[k].recno)
          return "tag " + tag.name + ": key " + std::to_string(k) + " (record " + std::to_string(w.leaves[k].recno) +
                 ") differs from the records' keys (record " + std::to_string(want[k].recno) + ")";
    }
    // The free list holds no page in use.
    std::vector<std::uint8_t> h = ix.file().read_bytes(0, 512, "");
    // The list's head is at byte 4 of the file, and each free page begins with the offset of the
    // next; 0 or kNone ends it.
    std::uint32_t free = xbase::cdx::get32(h.data() + 4);
    for (int steps = 0; free != 0 && free != xbase::cdx::kNone; ++steps) {
      if (steps > 1000000) return "loop in the free-page list";
      // Free pages join the set as they are passed, so a list that returns to one of its own pages
      // also stops here.
      if (used.count(free)) return "free page " + std::to_string(free) + " is also in use";
      used.insert(free);
      free = xbase::cdx::get32(ix.file().read_bytes(free, 512, "").data());
    }
    return "";
  } catch (const std::exception& e) {
    return std::string("error: ") + e.what();
  }
}

}  // namespace testsupport
