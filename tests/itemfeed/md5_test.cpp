// The record digest's MD5 against the crypto library's, for every message
// length across the padding's boundaries and for messages given in pieces.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <string>
#include <vector>

#include "itemfeed/md5.h"

namespace {

itemfeed::Md5::Digest library_md5(const std::string& bytes) {
  itemfeed::Md5::Digest out{};
  unsigned int len = 0;
  EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), out.data(), &len, EVP_md5(), nullptr), 1);
  EXPECT_EQ(len, out.size());
  return out;
}

std::string message(std::size_t size, unsigned seed) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    s[i] = static_cast<char>(seed >> 16);
  }
  return s;
}

TEST(Md5, MatchesTheLibraryForEveryLength) {
  itemfeed::Md5 md5;  // one context for every message
  for (std::size_t size = 0; size <= 300; ++size) {
    const std::string m = message(size, static_cast<unsigned>(size));
    md5.update(m.data(), m.size());
    EXPECT_EQ(md5.finish(), library_md5(m)) << size;
  }
}

TEST(Md5, MessagesInPieces) {
  const std::string m = message(1000, 7);
  for (const std::size_t piece : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 200u}) {
    itemfeed::Md5 md5;
    for (std::size_t at = 0; at < m.size(); at += piece) md5.update(m.data() + at, std::min(piece, m.size() - at));
    EXPECT_EQ(md5.finish(), library_md5(m)) << piece;
  }
}

}  // namespace
