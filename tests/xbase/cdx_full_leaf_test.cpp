// Leaves filled to the last byte: every key deleted, changed or inserted at
// every position of a tag whose leaves have 0 bytes free keeps the index
// sound. Neighbouring keys share prefixes of differing length, so taking a
// key out can make its leaf need more room than before (the key after it
// shares less with its new neighbour). Run for each kind of key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/cdx_integrity.h"
#include "support/make_table.h"
#include "support/temp_dir.h"
#include "xbase/cdx_index.h"
#include "xbase/engine.h"
#include "xbase/inspect.h"

namespace {

using xbase::Value;
namespace cdx = xbase::cdx;

struct KeyKind {
  const char* name;
  xbase::FieldDef field;
  Value (*random_value)(std::mt19937& rng);
  Value far_value;  // beyond every random value
};

Value random_text(std::mt19937& rng) {
  static const char* prefixes[] = {"", "A", "AB", "ABC", "ABCD", "ABD", "B", "BA", "BAA"};
  std::string s = prefixes[rng() % 9];
  for (unsigned n = rng() % 7; n > 0; --n) s += static_cast<char>('A' + rng() % 4);
  return Value(s);
}

Value random_number(std::mt19937& rng) {
  // As the field's text reads back, so that the keys made here are the records'.
  std::string text = std::to_string(rng() % 400);
  if (rng() % 2) text += "." + std::to_string(rng() % 1000000);
  return Value(std::strtod(text.c_str(), nullptr));
}

Value random_date(std::mt19937& rng) { return Value(xbase::Date{2451545 + static_cast<std::int32_t>(rng() % 3000)}); }

Value random_timestamp(std::mt19937& rng) {
  const auto ms = static_cast<std::int32_t>(rng() % 4 == 0 ? (rng() % 24) * 3600000 : rng() % 86400000);
  return Value(xbase::Timestamp{2460000 + static_cast<std::int32_t>(rng() % 40), ms});
}

const KeyKind kKinds[] = {
    {"character", {"K", 'C', 10, 0}, random_text, Value("ZZZZ")},
    {"numeric", {"K", 'N', 14, 6}, random_number, Value(9999.0)},
    {"date", {"K", 'D', 8, 0}, random_date, Value(xbase::Date{2469000})},
    {"timestamp", {"K", 'T', 8, 0}, random_timestamp, Value(xbase::Timestamp{2469000, 5})},
};

void PrintTo(const KeyKind& k, std::ostream* os) { *os << k.name; }

class CdxFullLeaf : public ::testing::TestWithParam<KeyKind> {
 protected:
  void TearDown() override { xbase::engine().close_all(); }
};

struct Keyed {
  std::string key;
  Value value;
};

// Values whose sorted keys fill `leaves` leaves of ours to exactly 0 bytes
// free: random keys while there is room, then keys whose cost leaves a
// multiple of 3 bytes, then repeats of the last key (3 bytes each: an entry
// with nothing of its own).
// Leaf bytes a key takes besides its entry bytes, after `prev` (null for the
// first key of a page): what neither the shared prefix nor the trailing pads
// cover.
int fragment_bytes(const std::string* prev, const std::string& key, std::uint8_t pad) {
  const int n = static_cast<int>(key.size());
  const int trl = cdx::trailing_pads(key.data(), n, pad);
  int dup = 0;
  if (prev != nullptr) {
    const int limit = n - std::max(cdx::trailing_pads(prev->data(), n, pad), trl);
    dup = cdx::shared_prefix(prev->data(), key.data(), limit);
  }
  return n - dup - trl;
}

std::vector<Keyed> fill_leaves(const KeyKind& kind, int leaves) {
  std::mt19937 rng(2024);
  const char type = kind.field.type;
  const int L = type == 'C' ? kind.field.length : 8;
  const std::uint8_t pad = cdx::pad_byte(type);
  std::vector<Keyed> pool;
  for (int i = 0; i < 20000; ++i) {
    Value v = kind.random_value(rng);
    pool.push_back({cdx::encode_key(v, type, L), v});
  }
  std::sort(pool.begin(), pool.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
  const int entry = cdx::leaf_entry_bytes(L, 65535);
  std::vector<Keyed> out;
  std::size_t next = 0;
  for (int leaf = 0; leaf < leaves; ++leaf) {
    int left = cdx::kLfSpace;
    const std::size_t first = out.size();
    while (left > 0) {
      const Keyed* prev = out.size() > first ? &out.back() : nullptr;
      if (prev && left <= 3 * 6 && left % entry == 0) {
        out.push_back(Keyed(*prev));  // a repeat: no bytes of its own
        left -= entry;
        continue;
      }
      EXPECT_LT(next, pool.size()) << "the pool of keys ran out";
      if (next >= pool.size()) return out;
      const Keyed& k = pool[next++];
      if (prev && k.key == prev->key) continue;
      const int cost = entry + fragment_bytes(prev ? &prev->key : nullptr, k.key, pad);
      const int after = left - cost;
      if (after < 0 || (after < 3 * 6 + 12 && after % entry != 0)) continue;
      out.push_back(k);
      left = after;
    }
  }
  return out;
}

TEST_P(CdxFullLeaf, EveryChangeAtEveryPositionKeepsTheIndexSound) {
  const KeyKind& kind = GetParam();
  constexpr int kLeaves = 3;
  const std::vector<Keyed> keyed = fill_leaves(kind, kLeaves);
  ASSERT_FALSE(HasFailure());
  // Records in an order unlike key order.
  std::vector<std::size_t> record_of(keyed.size());
  for (std::size_t i = 0; i < keyed.size(); ++i) record_of[i] = i;
  std::shuffle(record_of.begin(), record_of.end(), std::mt19937(7));
  std::vector<testsupport::TableRow> rows(keyed.size());
  for (std::size_t i = 0; i < keyed.size(); ++i) rows[record_of[i]] = {{{"K", keyed[i].value}}};

  testsupport::TempDir tmp;
  const std::string dbf = tmp / "t.dbf", cdx_path = tmp / "t.cdx";
  testsupport::make_table(dbf, {kind.field}, rows);
  testsupport::add_tag(dbf, "K", "K");
  const std::string dbf_full = testsupport::read_file(dbf), cdx_full = testsupport::read_file(cdx_path);
  {
    // The tag's leaves are all exactly full.
    xbase::WorkArea& a = xbase::engine().open(dbf, "F", true);
    auto& ix = *xbase::inspect::cdx_index(a);
    const cdx::Tag& t = ix.tag(0);
    std::vector<std::uint8_t> root = ix.file().read_bytes(t.root, cdx::kPageSize, "K");
    ASSERT_EQ(cdx::get16(root.data() + cdx::kPgCount), kLeaves);
    for (int i = 0; i < kLeaves; ++i) {
      const std::uint8_t* entry = root.data() + cdx::kIntEntries + i * (t.key_length + 8);
      const std::uint32_t leaf = cdx::get32be(entry + t.key_length + 4);
      EXPECT_EQ(cdx::get16(ix.file().read_bytes(leaf, cdx::kPageSize, "K").data() + cdx::kLfFree), 0) << "leaf " << i;
    }
    xbase::engine().close("F");
  }
  ASSERT_EQ(testsupport::check_cdx_integrity(dbf), "");

  std::mt19937 rng(99);
  for (std::size_t pos = 0; pos < keyed.size(); ++pos) {
    const auto recno = static_cast<std::uint32_t>(record_of[pos] + 1);
    const Value moved = pos + 2 < keyed.size() ? keyed[pos + 2].value : kind.random_value(rng);
    const struct {
      const char* what;
      bool append;
      Value value;
    } changes[] = {
        {"key taken out (moved past the end)", false, kind.far_value},
        {"key changed to one two places on", false, moved},
        {"key inserted beside it", true, keyed[pos].value},
    };
    for (const auto& change : changes) {
      SCOPED_TRACE(std::string(change.what) + " at position " + std::to_string(pos));
      testsupport::write_file(dbf, dbf_full);
      testsupport::write_file(cdx_path, cdx_full);
      xbase::WorkArea& a = xbase::engine().open(dbf, "F", true);
      if (change.append) {
        ASSERT_TRUE(a.append_blank());
      } else {
        a.go_to(recno);
      }
      a.put("K", change.value);
      a.commit();
      xbase::engine().close("F");
      ASSERT_EQ(testsupport::check_cdx_integrity(dbf), "");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(KeyKinds, CdxFullLeaf, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<KeyKind>& info) { return std::string(info.param.name); });

}  // namespace
