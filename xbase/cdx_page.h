// One CDX tree page decoded into its entries, and back. Leaf pages keep their
// keys compressed (shared prefix with the previous key and trailing pad bytes
// dropped); interior pages keep full keys with record and child numbers.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "xbase/cdx_format.h"

namespace xbase::cdx {

struct Entry {
  std::string key;            // exactly the tag's key length
  std::uint32_t recno = 0;
  std::uint32_t child = 0;    // interior pages only
};

struct Node {
  std::uint32_t offset = 0;
  bool leaf = true;
  bool root = false;
  // False when the page's entries are not in the tree's order (a tag written
  // under another collation): such a page decodes, but searches in it cannot
  // be trusted. Set by decode_page.
  bool in_order = true;
  std::uint32_t left = kNone;
  std::uint32_t right = kNone;
  std::vector<Entry> entries;
};

// The order of memcmp, eight bytes at a time in place: searches compare
// short keys many times, where a call costs more than the comparison.
inline int compare_bytes(const char* a, const char* b, std::size_t n) {
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (std::uint64_t x, y; i + 8 <= n; i += 8) {
      std::memcpy(&x, a + i, 8);
      std::memcpy(&y, b + i, 8);
      if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
    }
  }
  for (; i < n; ++i)
    if (a[i] != b[i]) return static_cast<std::uint8_t>(a[i]) < static_cast<std::uint8_t>(b[i]) ? -1 : 1;
  return 0;
}

// Orders (key, recno) pairs as the tree does: key bytes unsigned, then recno.
inline int compare_entry(const std::string& ka, std::uint32_t ra, const std::string& kb, std::uint32_t rb) {
  const std::size_t n = ka.size() < kb.size() ? ka.size() : kb.size();
  const int c = compare_bytes(ka.data(), kb.data(), n);
  if (c != 0) return c;
  if (ka.size() != kb.size()) return ka.size() < kb.size() ? -1 : 1;
  if (ra != rb) return ra < rb ? -1 : 1;
  return 0;
}

// Decodes a 512-byte page; returns "" or what is wrong with it. Only the root
// (1) and leaf (2) bits of the attribute word count. Leaves of any
// self-consistent entry layout are read: 1 to 8 bytes an entry, record,
// duplicate and trailing bit counts that fit them, masks that match the
// counts.
std::string decode_page(const std::uint8_t* page, int key_length, std::uint8_t pad, Node& out);
// Encodes the node into a 512-byte page; false when the entries do not fit.
bool encode_page(const Node& node, int key_length, std::uint8_t pad, std::uint8_t* page);
// One key of a leaf being encoded: the bytes it shares with the key before it
// on the page (0 for the first) and its trailing pad bytes.
struct LeafKey {
  const char* key;
  std::uint32_t recno;
  int dup;
  int trl;
};
// Encodes a leaf of n keys into a 512-byte page; false when they do not fit.
bool encode_leaf(const LeafKey* keys, int n, int key_length, bool root, std::uint32_t left, std::uint32_t right,
                 std::uint8_t* page);
// Whether the entries fit in one page.
bool node_fits(const Node& node, int key_length, std::uint8_t pad);
// Pad bytes ending a key, and the bytes two keys share at their start (up to
// limit). Both compare eight bytes at a time: keys are mostly padding and
// long shared prefixes, and every change of a leaf measures all its keys.
inline int trailing_pads(const char* k, int n, std::uint8_t pad) {
  const std::uint64_t pads = 0x0101010101010101ull * pad;
  int t = 0;
  for (std::uint64_t w; n - t >= 8; t += 8) {
    std::memcpy(&w, k + n - t - 8, 8);
    if (w != pads) break;
  }
  while (t < n && static_cast<std::uint8_t>(k[n - 1 - t]) == pad) ++t;
  return t;
}

inline int shared_prefix(const char* a, const char* b, int limit) {
  int i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (std::uint64_t x, y; i + 8 <= limit; i += 8) {
      std::memcpy(&x, a + i, 8);
      std::memcpy(&y, b + i, 8);
      if (x != y) return i + std::countr_zero(x ^ y) / 8;
    }
  }
  while (i < limit && a[i] == b[i]) ++i;
  return i;
}
// Entry bytes of a leaf holding record numbers up to max_recno.
int leaf_entry_bytes(int key_length, std::uint32_t max_recno);
// The most entries an interior page holds for this key length.
inline int interior_capacity(int key_length) { return kIntSpace / (key_length + 8); }

}  // namespace xbase::cdx
