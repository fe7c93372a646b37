// MD5 as RFC 1321 defines it: 64-byte blocks, four rounds of sixteen steps,
// the message padded with 0x80, zeros and its length in bits.
#include "itemfeed/md5.h"

#include <cstring>

namespace itemfeed {
namespace {

// floor(|sin(i + 1)| * 2^32)
constexpr std::uint32_t SINES[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Left rotations of each round's four steps.
constexpr int SHIFTS[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// n must lie between 1 and 31, since a shift by 32 is undefined; the amounts in SHIFTS run from 4
// to 23.
constexpr std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Builds the word lowest byte first, whatever the machine's own byte order or the alignment of p:
// 01 02 03 04 gives 0x04030201.
std::uint32_t load_le(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

void Md5::reset() {
  state_[0] = 0x67452301;
  state_[1] = 0xefcdab89;
  state_[2] = 0x98badcfe;
  state_[3] = 0x10325476;
  total_ = 0;
  buffered_ = 0;
}

void Md5::compress(const unsigned char* block) {
  std::uint32_t m[16];
  for (int i = 0; i < 16; ++i) m[i] = load_le(block + 4 * i);
  std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
#pragma GCC unroll 64
  for (int i = 0; i < 64; ++i) {
    std::uint32_t f;
    int g;
    // Each round has its own mixing function and its own order of message words; step 17 takes
    // word (5 * 17 + 1) % 16 = 6. The first form takes the bit of c where b is 1 and the bit of d
    // elsewhere.
    switch (i / 16) {
      case 0: f = d ^ (b & (c ^ d)); g = i; break;
      case 1: f = c ^ (d & (b ^ c)); g = (5 * i + 1) % 16; break;
      case 2: f = b ^ c ^ d; g = (3 * i + 5) % 16; break;
      default: f = c ^ (b | ~d); g = (7 * i) % 16; break;
    }
    const std::uint32_t t = d;
    d = c;
    c = b;
    b = b + rotl(a + f + SINES[i] + m[g], SHIFTS[i / 16][i % 4]);
    a = t;
  }
  // Adding to the former state, instead of replacing it, chains this block to those before it.
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

// Between calls buffer_ holds fewer than 64 bytes, so a message may come in pieces of any size.
// With 60 held and 10 given, 4 complete the block and 6 are kept.
void Md5::update(const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  total_ += size;
  if (buffered_ > 0) {
    const std::size_t take = size < 64 - buffered_ ? size : 64 - buffered_;
    std::memcpy(buffer_ + buffered_, p, take);
    buffered_ += take;
    p += take;
    size -= take;
    if (buffered_ < 64) return;
    compress(buffer_);
    buffered_ = 0;
  }
  for (; size >= 64; p += 64, size -= 64) compress(p);
  std::memcpy(buffer_, p, size);
  buffered_ = size;
}

Md5::Digest Md5::finish() {
  // Taken before the padding, because update counts the padding in total_ as well.
  const std::uint64_t bits = total_ * 8;
  static const unsigned char PAD[64] = {0x80};
  // Fills up to 56 bytes of a block, leaving 8 for the length. With 3 held it adds 53; with 60
  // held it adds 60, running into a second block.
  update(PAD, buffered_ < 56 ? 56 - buffered_ : 120 - buffered_);
  unsigned char length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<unsigned char>(bits >> (8 * i));
  update(length, sizeof length);
  Digest out;
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < 4; ++k) out[4 * i + k] = static_cast<unsigned char>(state_[i] >> (8 * k));
  }
  // Leaves the object ready for another message.
  reset();
  return out;
}

}  // namespace itemfeed
