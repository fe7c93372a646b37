// Decoding and encoding CDX interior and compressed leaf pages.
#include "xbase/cdx_page.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>
#include <vector>

namespace xbase::cdx {

namespace {

// Converts between a Node and the bytes of its page. On a leaf, fixed-size entries grow up from
// the front while the key fragments they describe grow down from the page end, and the page is
// full when the two meet. Encoding and node_fits both size entries with leaf_shape, so they agree
// on what fits. Decoding checks the layout first, then rebuilds each leaf key from the one before
// it, so entries must be read in page order.
int bit_width_of(int v) {
  int b = 0;
  while (v > 0) {
    ++b;
    v >>= 1;
  }
  return b;
}

// Widths of one packed leaf entry. dup_bits serves both the duplicate and the trailing count,
// since either can reach the full key length.
struct LeafShape {
  int dup_bits = 0;
  int rec_bits = 0;
  int req_bytes = 0;
};

// Starts from the smallest entry for the key length and widens it a byte at a time until the
// highest record number fits. With key length 10 the counts take 4 bits each, leaving 16 of 24
// bits for the record; record 70000 needs more, so entries become 4 bytes with 24 record bits.
LeafShape leaf_shape(int key_length, std::uint32_t max_recno) {
  LeafShape s;
  s.dup_bits = bit_width_of(key_length);
  s.req_bytes = s.dup_bits <= 8 ? 3 : (s.dup_bits <= 12 ? 4 : 5);
  s.rec_bits = 8 * s.req_bytes - 2 * s.dup_bits;
  // The test against 32 comes first because shifting a 32-bit value by 32 or more is undefined.
  while (s.rec_bits < 32 && (max_recno >> s.rec_bits) != 0) {
    s.req_bytes += 1;
    s.rec_bits += 8;
  }
  return s;
}

int trailing(const std::string& k, std::uint8_t pad) {
  return trailing_pads(k.data(), static_cast<int>(k.size()), pad);
}

int common_prefix(const std::string& a, const std::string& b, int limit) {
  return shared_prefix(a.data(), b.data(), limit);
}

// Bytes the leaf needs for its entries and fragments, with the shape used.
int leaf_bytes(const Node& node, int key_length, std::uint8_t pad, LeafShape& shape) {
  std::uint32_t max_recno = 0;
  for (const Entry& e : node.entries) max_recno = std::max(max_recno, e.recno);
  shape = leaf_shape(key_length, max_recno);
  int total = 0;
  int prev_trl = 0;
  for (std::size_t i = 0; i < node.entries.size(); ++i) {
    const std::string& k = node.entries[i].key;
    int trl = trailing(k, pad);
    int dup = 0;
    // The shared prefix stops before the trailing pads of either key, so no byte is counted as
    // both duplicate and trailing. Two all-blank keys of length 10 would otherwise give 10 + 10.
    if (i > 0) dup = common_prefix(node.entries[i - 1].key, k, key_length - std::max(prev_trl, trl));
    total += shape.req_bytes + key_length - dup - trl;
    prev_trl = trl;
  }
  return total;
}

}  // namespace

int leaf_entry_bytes(int key_length, std::uint32_t max_recno) { return leaf_shape(key_length, max_recno).req_bytes; }

// An interior page stores whole keys, so the entry count decides. A leaf depends on its contents:
// one high record number can widen every entry, and a new neighbour changes how much a key shares.
bool node_fits(const Node& node, int key_length, std::uint8_t pad) {
  if (!node.leaf) return static_cast<int>(node.entries.size()) <= interior_capacity(key_length);
  LeafShape shape;
  return leaf_bytes(node, key_length, pad, shape) <= kLfSpace;
}

namespace {

// A shift by 64 would be undefined, hence the separate case.
std::uint64_t low_bits(int n) { return n >= 64 ? ~0ull : (1ull << n) - 1; }

// "" when the leaf header describes entries this reader can unpack.
std::string leaf_layout_fault(const std::uint8_t* p) {
  const int req = p[kLfReqBytes];
  const int rbits = p[kLfRecBits], dbits = p[kLfDupBits], tbits = p[kLfTrlBits];
  // All three fields must fit in one entry. The two counts are limited to 8 bits because their
  // masks are single bytes on the page.
  if (req < 1 || req > 8 || rbits < 1 || rbits > 32 || dbits > 8 || tbits > 8 || rbits + dbits + tbits > 8 * req)
    return "leaf page has an impossible entry layout";
  if (get32(p + kLfRecMask) != low_bits(rbits) || p[kLfDupMask] != low_bits(dbits) || p[kLfTrlMask] != low_bits(tbits))
    return "leaf page masks disagree with its bit counts";
  return "";
}

}  // namespace

// Use the entries only when the result is ""; on a fault, out may be partly filled. Entries out of
// order are not a fault and only clear in_order. out.offset is left to the caller.
std::string decode_page(const std::uint8_t* p, int key_length, std::uint8_t pad, Node& out) {
  std::uint16_t attr = get16(p + kPgAttr);
  int count = get16(p + kPgCount);
  out.leaf = (attr & kAttrLeaf) != 0;
  out.root = (attr & kAttrRoot) != 0;
  out.left = get32(p + kPgLeft);
  out.right = get32(p + kPgRight);
  out.entries.clear();
  out.in_order = true;
  const auto L = static_cast<std::size_t>(key_length);
  auto note_order = [&out](int i) {
    if (i > 0 && out.in_order) {
      const Entry& a = out.entries[static_cast<std::size_t>(i) - 1];
      const Entry& b = out.entries[static_cast<std::size_t>(i)];
      if (compare_entry(a.key, a.recno, b.key, b.recno) > 0) out.in_order = false;
    }
  };
  if (!out.leaf) {
    // Checked before any entry is read, which keeps the reads below inside the entry space.
    if (count > interior_capacity(key_length)) return "interior page holds too many keys (" + std::to_string(count) + ")";
    out.entries.resize(count);
    for (int i = 0; i < count; ++i) {
      const std::uint8_t* e = p + kIntEntries + i * (key_length + 8);
      out.entries[i].key.assign(reinterpret_cast<const char*>(e), L);
      out.entries[i].recno = get32be(e + key_length);
      out.entries[i].child = get32be(e + key_length + 4);
      note_order(i);
    }
    return "";
  }
  if (std::string fault = leaf_layout_fault(p); !fault.empty()) return fault;
  const int req = p[kLfReqBytes];
  const int rbits = p[kLfRecBits], dbits = p[kLfDupBits], tbits = p[kLfTrlBits];
  if (count * req > kLfSpace) return "leaf page key count does not fit the page (" + std::to_string(count) + ")";
  const std::uint64_t rmask = low_bits(rbits), dmask = low_bits(dbits), tmask = low_bits(tbits);
  int frag_end = kPageSize;  // fragments grow downward from the page end
  int entries_end = kLfEntries + count * req;
  std::string prev(L, static_cast<char>(pad));
  out.entries.resize(count);
  for (int i = 0; i < count; ++i) {
    std::uint64_t v = 0;
    const std::uint8_t* e = p + kLfEntries + i * req;
    // The entry is stored low byte first, so it is gathered from its last byte down.
    for (int b = req - 1; b >= 0; --b) v = (v << 8) | e[b];
    std::uint32_t recno = static_cast<std::uint32_t>(v & rmask);
    // Record number lowest, then duplicate count, then trailing count. With widths 16, 4 and 4,
    // the value 720005 hex is record 5, 2 shared bytes and 7 pads.
    int dup = static_cast<int>((v >> rbits) & dmask);
    int trl = static_cast<int>((v >> (rbits + dbits)) & tmask);
    // The first key has no predecessor to share with, and counts above the key length would make
    // the fragment length negative.
    if (dup + trl > key_length || (i == 0 && dup != 0)) return "leaf page has a damaged key entry";
    int frag = key_length - dup - trl;
    frag_end -= frag;
    // Tested before the fragment is copied, so a bad length cannot reach into the entries or
    // before the page.
    if (frag_end < entries_end) return "leaf page keys overlap its entries";
    std::string& k = out.entries[i].key;
    k.assign(prev, 0, dup);
    k.append(reinterpret_cast<const char*>(p + frag_end), frag);
    k.append(trl, static_cast<char>(pad));
    out.entries[i].recno = recno;
    note_order(i);
    // The full key is kept, pads included, because the next entry counts its shared bytes from it.
    prev = k;
  }
  return "";
}

bool encode_page(const Node& node, int key_length, std::uint8_t pad, std::uint8_t* p) {
  if (node.leaf) {
    std::vector<LeafKey> keys;
    keys.reserve(node.entries.size());
    int prev_trl = 0;
    for (std::size_t i = 0; i < node.entries.size(); ++i) {
      const std::string& k = node.entries[i].key;
      const int trl = trailing(k, pad);
      const int dup = i > 0 ? common_prefix(node.entries[i - 1].key, k, key_length - std::max(prev_trl, trl)) : 0;
      // LeafKey only points into the node's strings, which must stay unchanged until encode_leaf
      // returns.
      keys.push_back(LeafKey{k.data(), node.entries[i].recno, dup, trl});
      prev_trl = trl;
    }
    return encode_leaf(keys.data(), static_cast<int>(keys.size()), key_length, node.root, node.left, node.right, p);
  }
  std::memset(p, 0, kPageSize);
  put16(p + kPgAttr, kAttrInterior | (node.root ? kAttrRoot : 0));
  put16(p + kPgCount, static_cast<std::uint32_t>(node.entries.size()));
  put32(p + kPgLeft, node.left);
  put32(p + kPgRight, node.right);
  if (static_cast<int>(node.entries.size()) > interior_capacity(key_length)) return false;
  for (std::size_t i = 0; i < node.entries.size(); ++i) {
    std::uint8_t* e = p + kIntEntries + i * (key_length + 8);
    // Copies key_length bytes whatever the string's size, so each key must already have that
    // length.
    std::memcpy(e, node.entries[i].key.data(), key_length);
    put32be(e + key_length, node.entries[i].recno);
    put32be(e + key_length + 4, node.entries[i].child);
  }
  return true;
}

// Takes dup and trl as given; they must be measured as encode_page does, or the page decodes to
// other keys.
bool encode_leaf(const LeafKey* keys, int n, int key_length, bool root, std::uint32_t left, std::uint32_t right,
                 std::uint8_t* p) {
  std::uint32_t max_recno = 0;
  for (int i = 0; i < n; ++i) max_recno = std::max(max_recno, keys[i].recno);
  const LeafShape s = leaf_shape(key_length, max_recno);
  int used = 0;
  for (int i = 0; i < n; ++i) used += s.req_bytes + key_length - keys[i].dup - keys[i].trl;
  // Returns before p is touched. Passing this test also ensures that fragments cannot run down
  // into the entries.
  if (used > kLfSpace) return false;
  std::memset(p, 0, kPageSize);
  put16(p + kPgAttr, kAttrLeaf | (root ? kAttrRoot : 0));
  put16(p + kPgCount, static_cast<std::uint32_t>(n));
  put32(p + kPgLeft, left);
  put32(p + kPgRight, right);
  put16(p + kLfFree, static_cast<std::uint32_t>(kLfSpace - used));
  put32(p + kLfRecMask, s.rec_bits >= 32 ? 0xFFFFFFFFu : ((1u << s.rec_bits) - 1));
  p[kLfDupMask] = static_cast<std::uint8_t>((1u << s.dup_bits) - 1);
  p[kLfTrlMask] = static_cast<std::uint8_t>((1u << s.dup_bits) - 1);
  p[kLfRecBits] = static_cast<std::uint8_t>(s.rec_bits);
  p[kLfDupBits] = static_cast<std::uint8_t>(s.dup_bits);
  p[kLfTrlBits] = static_cast<std::uint8_t>(s.dup_bits);
  p[kLfReqBytes] = static_cast<std::uint8_t>(s.req_bytes);
  int frag_end = kPageSize;
  for (int i = 0; i < n; ++i) {
    const auto [k, recno, dup, trl] = keys[i];
    // The counts are widened to 64 bits before shifting, as the packed entry can be longer than 32
    // bits.
    std::uint64_t v = recno | (static_cast<std::uint64_t>(dup) << s.rec_bits) |
                      (static_cast<std::uint64_t>(trl) << (s.rec_bits + s.dup_bits));
    std::uint8_t* e = p + kLfEntries + i * s.req_bytes;
    for (int b = 0; b < s.req_bytes; ++b) e[b] = static_cast<std::uint8_t>(v >> (8 * b));
    int frag = key_length - dup - trl;
    frag_end -= frag;
    // Only the bytes between the shared prefix and the pads are stored. For length 10, "ABC" after
    // "AB" has dup 2 and trl 7, so just the "C" is written.
    std::memcpy(p + frag_end, k + dup, frag);
  }
  return true;
}

}  // namespace xbase::cdx
