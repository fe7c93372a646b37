// Sorting the keys of a tag build without a string per key.
#include "xbase/cdx_sorted_keys.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>

#include "xbase/cdx_page.h"

namespace xbase::cdx {

namespace {

// Up to eight key bytes from `p` as a big-endian integer (missing bytes zero),
// so that integer order is the bytes' order.
std::uint64_t word_at(const char* p, int n) {
  if (n >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return std::endian::native == std::endian::little ? __builtin_bswap64(w) : w;
  }
  std::uint64_t w = 0;
  for (int i = 0; i < 8; ++i) w = (w << 8) | (i < n ? static_cast<std::uint8_t>(p[i]) : 0u);
  return w;
}

}  // namespace

// A stable least-significant-digit-first radix sort on the twelve bytes of
// (hi, lo), two bytes a digit; passes over a digit every item shares are
// skipped. Key bytes take few distinct values (digits, letters, blanks), so
// the items of a pass go to few of the 65536 places.
void SortedKeys::radix_sort(std::vector<Item>& items) {
  constexpr int kDigits = 6;
  constexpr std::size_t kValues = 1 << 16;
  const std::size_t n = items.size();
  auto digit_of = [](const Item& it, int d) -> std::size_t {
    return d < 2 ? (it.lo >> (16 * d)) & 0xFFFFu : static_cast<std::size_t>(it.hi >> (16 * (d - 2))) & 0xFFFFu;
  };
  std::vector<std::uint32_t> counts(kDigits * kValues, 0);
  for (const Item& it : items)
    for (int d = 0; d < kDigits; ++d) ++counts[static_cast<std::size_t>(d) * kValues + digit_of(it, d)];
  std::vector<Item> spare(n);
  Item* src = items.data();
  Item* dst = spare.data();
  for (int d = 0; d < kDigits; ++d) {
    std::uint32_t* c = counts.data() + static_cast<std::size_t>(d) * kValues;
    if (c[digit_of(src[0], d)] == n) continue;
    std::uint32_t sum = 0;
    for (std::size_t v = 0; v < kValues; ++v) {
      const std::uint32_t k = c[v];
      c[v] = sum;
      sum += k;
    }
    for (std::size_t i = 0; i < n; ++i) dst[c[digit_of(src[i], d)]++] = src[i];
    std::swap(src, dst);
  }
  if (src != items.data()) std::copy(src, src + n, items.data());
}

// Keys whose differing bytes take few values each sort as single 64-bit
// numbers: each byte position where keys differ is a digit over the values
// met there (in byte order), and the key number fills the low bits. Most
// keys (numbers as text, codes, names with a common start) differ in a few
// positions over a few values, and their numbers sort in a few passes of
// eight-byte items. False (nothing done) when the numbers need more bits.
bool SortedKeys::sort_by_codes(int shared, bool unique) {
  const int L = key_length_;
  const std::size_t n = recnos_.size();
  const char* block = block_.get();
  // The positions where some key differs from the first: whole words of
  // eight bytes, then the bytes left.
  const int words = (L - shared) / 8;
  const int tail_from = shared + 8 * words;
  std::vector<std::uint64_t> differs(static_cast<std::size_t>(words), 0);
  std::vector<std::uint8_t> tail_differs(static_cast<std::size_t>(L - tail_from), 0);
  for (std::size_t i = 1; i < n; ++i) {
    const char* k = block + i * L;
    for (int w = 0; w < words; ++w) {
      std::uint64_t a, b;
      std::memcpy(&a, k + shared + 8 * w, 8);
      std::memcpy(&b, block + shared + 8 * w, 8);
      differs[static_cast<std::size_t>(w)] |= a ^ b;
    }
    for (int p = tail_from; p < L; ++p) tail_differs[static_cast<std::size_t>(p - tail_from)] |= k[p] ^ block[p];
  }
  std::vector<int> varying;
  for (int p = shared; p < L; ++p) {
    std::uint8_t b;
    if (p < tail_from) {
      std::memcpy(&b, reinterpret_cast<const char*>(&differs[static_cast<std::size_t>((p - shared) / 8)]) +
                          (p - shared) % 8, 1);
    } else {
      b = tail_differs[static_cast<std::size_t>(p - tail_from)];
    }
    if (b != 0) varying.push_back(p);
  }
  // The values met at each of those positions, ranked, and the weight of the
  // position's digit.
  const int at_bits = std::bit_width(n);
  const std::uint64_t room = std::uint64_t{1} << (64 - at_bits);  // at_bits >= 1
  std::vector<std::array<std::uint64_t, 256>> rank(varying.size());
  for (auto& r : rank) r.fill(0);
  for (std::size_t i = 0; i < n; ++i) {
    const char* k = block + i * L;
    for (std::size_t v = 0; v < varying.size(); ++v) rank[v][static_cast<std::uint8_t>(k[varying[v]])] = 1;
  }
  std::uint64_t span = 1;
  for (std::size_t v = varying.size(); v-- > 0;) {
    std::array<std::uint64_t, 256>& r = rank[v];
    std::uint64_t values = 0;
    for (std::uint64_t& x : r) {
      const bool met = x != 0;
      x = (values * span) << at_bits;
      values += met;
    }
    if (values > room / span) return false;
    span *= values;
  }
  std::vector<std::uint64_t> items(n);
  for (std::size_t i = 0; i < n; ++i) {
    const char* k = block + i * L;
    std::uint64_t code = i;
    for (std::size_t v = 0; v < varying.size(); ++v)
      code += rank[v][static_cast<std::uint8_t>(k[varying[v]])];
    items[i] = code;
  }
  // Stable passes of sixteen bits over the codes above the key numbers.
  const int code_bits = std::bit_width(span - 1);
  std::vector<std::uint64_t> spare(n);
  std::vector<std::uint32_t> counts(1 << 16);
  for (int shift = at_bits; shift < at_bits + code_bits; shift += 16) {
    std::fill(counts.begin(), counts.end(), 0);
    for (std::uint64_t x : items) ++counts[(x >> shift) & 0xFFFF];
    std::uint32_t sum = 0;
    for (std::uint32_t& c : counts) {
      const std::uint32_t k = c;
      c = sum;
      sum += k;
    }
    for (std::uint64_t x : items) spare[counts[(x >> shift) & 0xFFFF]++] = x;
    items.swap(spare);
  }
  const std::uint64_t at_mask = (std::uint64_t{1} << at_bits) - 1;
  order_.clear();
  order_.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (unique && i > 0 && (items[i] >> at_bits) == (items[i - 1] >> at_bits)) continue;
    order_.push_back(static_cast<std::uint32_t>(items[i] & at_mask));
  }
  return true;
}

SortedKeys::SortedKeys(int key_length, std::size_t expected) : key_length_(key_length) {
  assert(key_length > 0);
  capacity_ = expected > 0 ? expected : 1;
  block_.reset(new char[capacity_ * static_cast<std::size_t>(key_length)]);
  recnos_.reserve(expected);
}

char* SortedKeys::grow() {
  capacity_ *= 2;
  std::unique_ptr<char[]> bigger(new char[capacity_ * static_cast<std::size_t>(key_length_)]);
  std::memcpy(bigger.get(), block_.get(), recnos_.size() * static_cast<std::size_t>(key_length_));
  block_ = std::move(bigger);
  return block_.get();
}

void SortedKeys::sort(bool unique) {
  const int L = key_length_;
  const auto n = recnos_.size();
  assert(std::is_sorted(recnos_.begin(), recnos_.end()));
  order_.clear();
  if (n == 0) return;
  int shared = L;
  const char* first = block_.get();
  for (std::size_t i = 1; i < n && shared > 0; ++i) shared = shared_prefix(first, first + i * L, shared);
  if (sort_by_codes(shared, unique)) return;
  const int rest = L - shared;
  std::vector<Item> items(n);
  for (std::size_t at = 0; at < n; ++at) {
    const char* k = block_.get() + at * L + shared;
    items[at].hi = word_at(k, rest);
    items[at].lo = rest > 8 ? static_cast<std::uint32_t>(word_at(k + 8, std::min(rest - 8, 4)) >> 32) : 0;
    items[at].at = static_cast<std::uint32_t>(at);
  }
  radix_sort(items);
  // Keys alike in their twelve bytes are ordered by the rest, then by key
  // number (the radix passes kept them in key-number order).
  const int tail = rest > 12 ? rest - 12 : 0;
  const char* block = block_.get() + shared + 12;
  auto by_tail = [block, L, tail](const Item& a, const Item& b) {
    const int c = std::memcmp(block + static_cast<std::size_t>(a.at) * L, block + static_cast<std::size_t>(b.at) * L,
                              static_cast<std::size_t>(tail));
    return c != 0 ? c < 0 : a.at < b.at;
  };
  for (std::size_t i = 0; tail > 0 && i < n;) {
    std::size_t j = i + 1;
    while (j < n && items[j].hi == items[i].hi && items[j].lo == items[i].lo) ++j;
    if (j - i > 1) std::sort(items.begin() + static_cast<long>(i), items.begin() + static_cast<long>(j), by_tail);
    i = j;
  }
  if (unique) {
    auto same_key = [this, L](const Item& a, const Item& b) {
      return a.hi == b.hi && a.lo == b.lo &&
             std::memcmp(block_.get() + static_cast<std::size_t>(a.at) * L,
                         block_.get() + static_cast<std::size_t>(b.at) * L, static_cast<std::size_t>(L)) == 0;
    };
    items.erase(std::unique(items.begin(), items.end(), same_key), items.end());
  }
  order_.reserve(items.size());
  for (const Item& it : items) order_.push_back(it.at);
}

void SortedKeys::keep_order() {
  order_.resize(recnos_.size());
  for (std::size_t at = 0; at < order_.size(); ++at) order_[at] = static_cast<std::uint32_t>(at);
}

}  // namespace xbase::cdx
