// Sorting the keys of a tag build without a string per key.
#include "xbase/cdx_sorted_keys.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace xbase::cdx {

namespace {

// Up to eight key bytes from `p` as a big-endian integer (missing bytes zero),
// so that integer order is the bytes' order.
std::uint64_t word_at(const char* p, int n) {
  std::uint64_t w = 0;
  for (int i = 0; i < 8; ++i) w = (w << 8) | (i < n ? static_cast<std::uint8_t>(p[i]) : 0u);
  return w;
}

}  // namespace

SortedKeys::SortedKeys(int key_length, std::size_t expected) : key_length_(key_length) {
  assert(key_length > 0);
  block_.reserve(expected * static_cast<std::size_t>(key_length));
  recnos_.reserve(expected);
}

char* SortedKeys::add(std::uint32_t recno) {
  const auto at = static_cast<std::uint32_t>(recnos_.size());
  recnos_.push_back(recno);
  block_.resize(block_.size() + static_cast<std::size_t>(key_length_));
  return block_.data() + static_cast<std::size_t>(at) * key_length_;
}

void SortedKeys::drop_last() {
  recnos_.pop_back();
  block_.resize(block_.size() - static_cast<std::size_t>(key_length_));
}

void SortedKeys::sort(bool unique) {
  const int L = key_length_;
  const auto n = recnos_.size();
  assert(std::is_sorted(recnos_.begin(), recnos_.end()));
  order_.resize(n);
  if (n == 0) return;
  int shared = L;
  const char* first = block_.data();
  for (std::size_t i = 1; i < n && shared > 0; ++i) {
    const char* k = first + i * L;
    int j = 0;
    while (j < shared && k[j] == first[j]) ++j;
    shared = j;
  }
  const int rest = L - shared;
  for (std::size_t at = 0; at < n; ++at) {
    const char* k = block_.data() + at * L + shared;
    order_[at].hi = word_at(k, rest);
    order_[at].lo = rest > 8 ? static_cast<std::uint32_t>(word_at(k + 8, std::min(rest - 8, 4)) >> 32) : 0;
    order_[at].at = static_cast<std::uint32_t>(at);
  }
  const char* block = block_.data();
  const int tail = rest > 12 ? rest - 12 : 0;
  const int tail_at = shared + 12;
  std::sort(order_.begin(), order_.end(), [block, L, tail, tail_at](const Item& a, const Item& b) {
    if (a.hi != b.hi) return a.hi < b.hi;
    if (a.lo != b.lo) return a.lo < b.lo;
    if (tail > 0) {
      const int c = std::memcmp(block + static_cast<std::size_t>(a.at) * L + tail_at,
                                block + static_cast<std::size_t>(b.at) * L + tail_at, static_cast<std::size_t>(tail));
      if (c != 0) return c < 0;
    }
    return a.at < b.at;
  });
  if (unique) {
    auto same_key = [block, L](const Item& a, const Item& b) {
      return a.hi == b.hi && a.lo == b.lo &&
             std::memcmp(block + static_cast<std::size_t>(a.at) * L, block + static_cast<std::size_t>(b.at) * L,
                         static_cast<std::size_t>(L)) == 0;
    };
    order_.erase(std::unique(order_.begin(), order_.end(), same_key), order_.end());
  }
}

void SortedKeys::keep_order() {
  order_.resize(recnos_.size());
  for (std::size_t at = 0; at < order_.size(); ++at) order_[at] = Item{0, 0, static_cast<std::uint32_t>(at)};
}

}  // namespace xbase::cdx
