// The keys of a tag build come out in (key bytes, record number) order, with
// only the first record of each key when unique, whatever route the sort
// takes (few values per byte, many values, keys alike in their first bytes).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "xbase/cdx_sorted_keys.h"

namespace {

struct Shape {
  const char* name;
  int key_length;
  std::string alphabet;  // bytes a key is made of
  int prefix;            // leading bytes every key shares
  int varied;            // bytes that vary after it; the rest repeat the alphabet's first
  int few;               // of those, the first ones take only the alphabet's first two bytes
};

TEST(SortedKeys, OrderAndUniqueness) {
  std::string all_bytes;
  for (int b = 0; b < 256; ++b) all_bytes += static_cast<char>(b);
  const Shape shapes[] = {
      {"digits", 10, " 0123456789", 0, 10, 0},
      {"shared start", 40, " 0123456789", 11, 7, 0},
      {"every byte value", 12, all_bytes, 0, 12, 0},
      {"two values a byte", 30, "ab", 2, 28, 0},
      {"alike past twelve bytes", 40, all_bytes, 1, 30, 13},
      {"one key", 5, "x", 0, 0, 0},
      {"single byte", 1, "TF", 0, 1, 0},
  };
  std::mt19937 rng(7);
  for (const Shape& s : shapes) {
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3000}}) {
      for (bool unique : {false, true}) {
        xbase::cdx::SortedKeys keys(s.key_length, n);
        std::vector<std::pair<std::string, std::uint32_t>> want;
        std::uint32_t recno = 0;
        for (std::size_t i = 0; i < n; ++i) {
          std::string k(static_cast<std::size_t>(s.key_length), s.alphabet[0]);
          for (int p = 0; p < s.prefix && p < s.key_length; ++p) k[static_cast<std::size_t>(p)] = 'P';
          for (int p = s.prefix; p < s.prefix + s.varied && p < s.key_length; ++p)
            k[static_cast<std::size_t>(p)] = s.alphabet[rng() % (p < s.prefix + s.few ? 2 : s.alphabet.size())];
          recno += 1 + rng() % 3;
          if (i % 5 == 4) {  // a record without a key
            keys.add(recno);
            keys.drop_last();
            continue;
          }
          std::memcpy(keys.add(recno), k.data(), k.size());
          want.emplace_back(k, recno);
        }
        keys.sort(unique);
        std::sort(want.begin(), want.end());
        auto same_key = [](const auto& a, const auto& b) { return a.first == b.first; };
        if (unique) want.erase(std::unique(want.begin(), want.end(), same_key), want.end());
        ASSERT_EQ(keys.size(), want.size()) << s.name << " n=" << n << " unique=" << unique;
        for (std::size_t i = 0; i < want.size(); ++i) {
          ASSERT_EQ(std::string(keys.key(i), static_cast<std::size_t>(s.key_length)), want[i].first)
              << s.name << " n=" << n << " at " << i;
          ASSERT_EQ(keys.recno(i), want[i].second) << s.name << " n=" << n << " at " << i;
        }
      }
    }
  }
}

}  // namespace
