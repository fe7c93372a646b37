// The keys of a tag build: written one after another into a single block as
// the records are read, then sorted once by (key bytes, record number).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace xbase::cdx {

class SortedKeys {
 public:
  SortedKeys(int key_length, std::size_t expected);

  int key_length() const { return key_length_; }
  // Room for the key of `recno`, taken back by drop_last when the record has
  // no key after all.
  char* add(std::uint32_t recno) {
    char* block = recnos_.size() < capacity_ ? block_.get() : grow();
    recnos_.push_back(recno);
    return block + (recnos_.size() - 1) * static_cast<std::size_t>(key_length_);
  }
  void drop_last() { recnos_.pop_back(); }
  // Orders the keys (added in record order); with `unique`, keeps only the
  // first entry of each key.
  void sort(bool unique);
  // Takes the keys in the order they were added (already sorted).
  void keep_order();

  // The sorted keys (after sort).
  std::size_t size() const { return order_.size(); }
  const char* key(std::size_t i) const {
    return block_.get() + static_cast<std::size_t>(order_[i]) * static_cast<std::size_t>(key_length_);
  }
  std::uint32_t recno(std::size_t i) const { return recnos_[order_[i]]; }
  // Asks for key i and its record number ahead of their use: sorted keys lie
  // scattered over the block.
  void prefetch(std::size_t i) const {
    if (i >= order_.size()) return;
    __builtin_prefetch(key(i));
    __builtin_prefetch(&recnos_[order_[i]]);
  }

 private:
  // The sort compares twelve key bytes as two integers first: the bytes
  // after the prefix every key shares, where the keys begin to differ. Keys
  // are added in record order, so the key number orders equal keys.
  struct Item {
    std::uint64_t hi;
    std::uint32_t lo;
    std::uint32_t at;  // key number in the block
  };
  static void radix_sort(std::vector<Item>& items);
  bool sort_by_codes(int shared, bool unique);

  char* grow();

  int key_length_;
  std::unique_ptr<char[]> block_;  // room for capacity_ keys, the first recnos_.size() in use
  std::size_t capacity_;
  std::vector<std::uint32_t> recnos_;  // by key number
  std::vector<std::uint32_t> order_;  // key numbers in sorted order
};

}  // namespace xbase::cdx
