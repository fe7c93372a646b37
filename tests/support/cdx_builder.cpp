/*
 * Builds whole CDX index files in memory as byte strings. Entries are cut into leaves from left to
 * right, interior pages are stacked on top until one root is left, and the directory and tag
 * headers are filled in last because they lead to that root. Measuring and writing a leaf are
 * separate steps that must agree on shared prefixes and trailing padding. The tag's pages are laid
 * out by hand, while the directory leaf goes through the library's own encoder. The closing
 * functions patch or scan a finished file and rely on its fixed offsets.
 */
#include "support/cdx_builder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace testsupport {

namespace {

using xbase::cdx::Entry;
namespace cdx = xbase::cdx;

// The directory header fills bytes 0 to 1023, its leaf 1024 to 1535 and the tag header 1536 to
// 2559, so the tag's pages start at 2560.
constexpr std::uint32_t kTagHeader = 1536;
constexpr std::size_t kCollation = 494;  // in a tag header
constexpr std::uint32_t kFirstPage = 2560;

std::string blank_header(std::uint32_t root, int key_length, std::uint8_t options, const std::string& key_expr) {
  std::string h(cdx::kHeaderSize, '\0');
  auto* p = reinterpret_cast<std::uint8_t*>(h.data());
  cdx::put32(p + cdx::kHdrRoot, root);
  cdx::put16(p + cdx::kHdrKeyLength, static_cast<std::uint32_t>(key_length));
  p[cdx::kHdrOptions] = options;
  p[cdx::kHdrSignature] = cdx::kSignature;
  cdx::put16(p + cdx::kHdrKeyOffset, 0);
  // Lengths include the terminating zero, which the zero-filled string already supplies. A key
  // expression of 4 characters has length 5, and the empty FOR expression after it starts at 5
  // with length 1.
  cdx::put16(p + cdx::kHdrKeyLengthExpr, static_cast<std::uint32_t>(key_expr.size() + 1));
  cdx::put16(p + cdx::kHdrForOffset, static_cast<std::uint32_t>(key_expr.size() + 1));
  cdx::put16(p + cdx::kHdrForLength, 1);
  std::memcpy(p + cdx::kHdrPool, key_expr.data(), key_expr.size());
  return h;
}

// Counts pad bytes at the end of a key: "AB  " gives 2, and a key made of padding alone gives its
// full length.
int trailing(const std::string& k, std::uint8_t pad) {
  int t = 0;
  while (t < static_cast<int>(k.size()) && static_cast<std::uint8_t>(k[k.size() - 1 - t]) == pad) ++t;
  return t;
}

// The leading bytes key i shares with the key before it on a leaf starting at
// `from` (none for the first), given its `trl` trailing pad bytes.
int shared_with_previous(const ForeignTag& t, std::size_t from, std::size_t i, int trl) {
  // The first key of a leaf is stored without reference to another page, so each leaf can be
  // decoded alone.
  if (i == from) return 0;
  const std::string& k = t.entries[i].key;
  const std::string& prev = t.entries[i - 1].key;
  // The key's own padding is left out because it is already counted as trailing; otherwise dup +
  // trl could exceed the key length. After "AB    ", the key "AB  C " shares 2 bytes by default,
  // but 4 with share_into_padding.
  const int limit = t.key_length - (t.leaf.share_into_padding ? trl : std::max(trl, trailing(prev, t.pad)));
  int dup = 0;
  while (dup < limit && prev[dup] == k[dup]) ++dup;
  return dup;
}

// Entry bytes and fragments of keys[from, to) in the foreign layout, or -1
// when a count does not fit its bits.
int leaf_used(const ForeignTag& t, std::size_t from, std::size_t to) {
  int used = 0;
  for (std::size_t i = from; i < to; ++i) {
    const int trl = trailing(t.entries[i].key, t.pad);
    const int dup = shared_with_previous(t, from, i, trl);
    // A field of 4 bits holds counts up to 15, and 16 record bits hold numbers up to 65535.
    // Anything larger would spill into the neighbouring field.
    if (dup >= (1 << t.leaf.dup_bits) || trl >= (1 << t.leaf.trail_bits) ||
        t.entries[i].recno >= (1ull << t.leaf.rec_bits))
      return -1;
    used += t.leaf.entry_bytes + t.key_length - dup - trl;
  }
  return used;
}

// Entries grow from the front of the page while key fragments are packed downward from its end.
// The range must already have passed leaf_used, whose result also gives the free space between
// them.
void put_leaf(const ForeignTag& t, std::size_t from, std::size_t to, std::uint8_t* p) {
  const ForeignLeaf& l = t.leaf;
  cdx::put16(p + cdx::kPgCount, static_cast<std::uint32_t>(to - from));
  cdx::put16(p + cdx::kLfFree, static_cast<std::uint32_t>(cdx::kLfSpace - leaf_used(t, from, to)));
  // Shifting a 32-bit value by 32 is undefined, so the full mask is written out for that case.
  cdx::put32(p + cdx::kLfRecMask, l.rec_bits >= 32 ? 0xFFFFFFFFu : (1u << l.rec_bits) - 1);
  p[cdx::kLfDupMask] = static_cast<std::uint8_t>((1u << l.dup_bits) - 1);
  p[cdx::kLfTrlMask] = static_cast<std::uint8_t>((1u << l.trail_bits) - 1);
  p[cdx::kLfRecBits] = static_cast<std::uint8_t>(l.rec_bits);
  p[cdx::kLfDupBits] = static_cast<std::uint8_t>(l.dup_bits);
  p[cdx::kLfTrlBits] = static_cast<std::uint8_t>(l.trail_bits);
  p[cdx::kLfReqBytes] = static_cast<std::uint8_t>(l.entry_bytes);
  int frag_end = cdx::kPageSize;
  for (std::size_t i = from; i < to; ++i) {
    const std::string& k = t.entries[i].key;
    const int trl = trailing(k, t.pad);
    const int dup = shared_with_previous(t, from, i, trl);
    // Record number in the low bits, then shared count, then trailing count. With 16, 4 and 4
    // bits, record 5 sharing 2 bytes with 3 trailing gives 0x320005, stored low byte first as 05
    // 00 32.
    const std::uint64_t v = t.entries[i].recno | (static_cast<std::uint64_t>(dup) << l.rec_bits) |
                            (static_cast<std::uint64_t>(trl) << (l.rec_bits + l.dup_bits));
    std::uint8_t* e = p + cdx::kLfEntries + (i - from) * static_cast<std::size_t>(l.entry_bytes);
    for (int b = 0; b < l.entry_bytes; ++b) e[b] = static_cast<std::uint8_t>(v >> (8 * b));
    const int frag = t.key_length - dup - trl;
    frag_end -= frag;
    std::memcpy(p + frag_end, k.data() + dup, static_cast<std::size_t>(frag));
  }
}

// Remembered for each finished page so that the level above can be written without decoding it.
struct Page {
  std::uint32_t offset;
  Entry last;  // the last entry below it
};

}  // namespace

std::string build_foreign_cdx(const ForeignTag& t) {
  std::string file(kFirstPage, '\0');
  // Growing the string may move its bytes, so a pointer from here is good only until the next call
  // that extends the file. New pages start zeroed.
  auto page_at = [&file](std::uint32_t off) {
    if (file.size() < off + cdx::kPageSize) file.resize(off + cdx::kPageSize, '\0');
    return reinterpret_cast<std::uint8_t*>(file.data()) + off;
  };
  std::uint32_t next = kFirstPage;
  // Leaves.
  std::vector<Page> level;
  std::size_t i = 0;
  // The body runs once even without entries, which yields the single empty leaf an empty tag needs
  // as its root.
  do {
    std::size_t end = i;
    while (end < t.entries.size() && (t.max_leaf_keys == 0 || end - i < static_cast<std::size_t>(t.max_leaf_keys))) {
      // Measured again from the leaf's start with one more key, until a count overflows its bits
      // or the page is full.
      const int used = leaf_used(t, i, end + 1);
      if (used < 0 || used > cdx::kLfSpace) break;
      ++end;
    }
    // Without progress the outer loop would never end, so a key that doesn't fit even on an empty
    // leaf is an error.
    if (end == i && i < t.entries.size()) throw std::runtime_error("a key does not fit the leaf layout");
    put_leaf(t, i, end, page_at(next));
    level.push_back(Page{next, end > i ? t.entries[end - 1] : Entry{}});
    next += cdx::kPageSize;
    i = end;
  } while (i < t.entries.size());
  bool leaves = true;
  // Interior levels, up to a single root.
  for (;;) {
    for (std::size_t k = 0; k < level.size(); ++k) {
      std::uint8_t* p = page_at(level[k].offset);
      // Attributes and sibling links wait until the whole level exists, since only then are the
      // right neighbour and a lone root known. A single leaf gets both bits.
      cdx::put16(p + cdx::kPgAttr, (leaves ? cdx::kAttrLeaf : 0) | (level.size() == 1 ? cdx::kAttrRoot : 0) |
                                       t.extra_attr);
      cdx::put32(p + cdx::kPgLeft, k == 0 ? cdx::kNone : level[k - 1].offset);
      cdx::put32(p + cdx::kPgRight, k + 1 == level.size() ? cdx::kNone : level[k + 1].offset);
    }
    if (level.size() == 1) break;
    leaves = false;
    // A max_children of 1 would never narrow a level, so a tree with several leaves needs 0 or at
    // least 2.
    const std::size_t cap = static_cast<std::size_t>(
        t.max_children ? t.max_children : xbase::cdx::interior_capacity(t.key_length));
    std::vector<Page> up;
    for (std::size_t k = 0; k < level.size(); k += cap) {
      const std::size_t end = std::min(level.size(), k + cap);
      std::uint8_t* p = page_at(next);
      cdx::put16(p + cdx::kPgCount, static_cast<std::uint32_t>(end - k));
      for (std::size_t c = k; c < end; ++c) {
        std::uint8_t* e = p + cdx::kIntEntries + (c - k) * static_cast<std::size_t>(t.key_length + 8);
        // Copies exactly key_length bytes, so entries must carry keys of that full length. The
        // record number and child offset follow, four big-endian bytes each, which accounts for
        // the extra 8.
        std::memcpy(e, level[c].last.key.data(), static_cast<std::size_t>(t.key_length));
        cdx::put32be(e + t.key_length, level[c].last.recno);
        cdx::put32be(e + t.key_length + 4, level[c].offset);
      }
      up.push_back(Page{next, level[end - 1].last});
      next += cdx::kPageSize;
    }
    level = std::move(up);
  }
  // Directory: header at 0, its root leaf at 1024 naming the tag header.
  std::string dir = blank_header(1024, cdx::kDirKeyLength, cdx::kDirOptions, "");
  std::memcpy(dir.data() + cdx::kHdrRchb, "RCHB", 4);
  // Replaces as many bytes as it inserts, so the pages behind keep their offsets.
  file.replace(0, cdx::kHeaderSize, dir);
  xbase::cdx::Node droot;
  droot.root = true;
  std::string dkey = t.name;
  dkey.resize(cdx::kDirKeyLength, ' ');
  droot.entries.push_back(Entry{dkey, kTagHeader, 0});
  xbase::cdx::encode_page(droot, cdx::kDirKeyLength, ' ', page_at(1024));
  const std::uint32_t root = level.front().offset;
  file.replace(kTagHeader, cdx::kHeaderSize, blank_header(root, t.key_length, cdx::kTagOptions, t.key_expr));
  return file;
}

std::string with_collation(std::string cdx, const std::string& name) {
  // Overwrites only as many bytes as the name has, at most five, and leaves the file's length
  // unchanged.
  cdx.replace(kTagHeader + kCollation, std::min<std::size_t>(name.size(), 5), name, 0, 5);
  return cdx;
}

std::string with_descending_tag(std::string cdx) {
  cdx[kTagHeader + cdx::kHdrDescending] = 1;
  return cdx;
}

std::vector<std::uint32_t> foreign_leaves(const std::string& cdx) {
  std::vector<std::uint32_t> out;
  const auto* b = reinterpret_cast<const std::uint8_t*>(cdx.data());
  // Everything from the first page on is a page of equal size, and leaves were written before
  // interior pages in key order, so a plain scan finds them left to right.
  for (std::uint32_t off = kFirstPage; off + cdx::kPageSize <= cdx.size(); off += cdx::kPageSize)
    if (cdx::get16(b + off) & cdx::kAttrLeaf) out.push_back(off);
  return out;
}

}  // namespace testsupport
