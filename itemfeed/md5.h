// MD5 computed here rather than through the crypto library: the record
// digest hashes every received record of every run, texts of a few hundred
// bytes for which the library's per-call set-up costs about a third as much
// as the hashing itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace itemfeed {

class Md5 {
 public:
  using Digest = std::array<unsigned char, 16>;

  Md5() { reset(); }
  void update(const void* data, std::size_t size);
  // The digest of everything given since the last finish; starts afresh.
  Digest finish();

 private:
  void reset();
  void compress(const unsigned char* block);

  std::uint32_t state_[4];
  std::uint64_t total_;        // bytes given
  unsigned char buffer_[64];   // the incomplete block
  std::size_t buffered_;
};

}  // namespace itemfeed
