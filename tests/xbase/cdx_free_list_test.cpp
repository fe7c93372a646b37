// The index's free-page list across one write scope: a page freed in the
// scope and taken again by a split in the same scope.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/cdx_integrity.h"
#include "support/temp_dir.h"
#include "xbase/cdx_index.h"
#include "xbase/engine.h"
#include "xbase/inspect.h"

namespace {

using xbase::Value;

// Keys of 240 characters with nothing to share: a leaf holds two at most.
std::string long_key(int i) {
  std::string k = "k" + std::to_string(100 + i);
  for (unsigned v = static_cast<unsigned>(i) * 2654435761u + 1; k.size() < 240; v = v * 1103515245u + 12345u)
    k += "0123456789abcdef"[(v >> 16) & 15];
  return k;
}

// The tag's leaves, left to right, with their record numbers.
std::vector<std::vector<std::uint32_t>> leaves(xbase::WorkArea& a) {
  auto& ix = *xbase::inspect::cdx_index(a);
  const xbase::cdx::Tag& t = ix.tag(ix.tag_index("K"));
  xbase::cdx::Node n = ix.file().node(t.root, t.key_length, t.pad(), t.name);
  while (!n.leaf) n = ix.file().node(n.entries.front().child, t.key_length, t.pad(), t.name);
  std::vector<std::vector<std::uint32_t>> out;
  for (;;) {
    out.emplace_back();
    for (const auto& e : n.entries) out.back().push_back(e.recno);
    if (n.right == xbase::cdx::kNone) return out;
    n = ix.file().node(n.right, t.key_length, t.pad(), t.name);
  }
}

// A record whose key leaves a leaf empty (the leaf is freed) and goes into a
// full leaf (which splits, taking a page from the free list): the freed
// page's link to the rest of the list lives only in memory until the scope
// writes it, and the split must follow that one.
TEST(CdxFreeList, ALeafFreedAndASplitInOneWriteKeepTheListSound) {
  testsupport::TempDir tmp;
  const std::string path = tmp / "f.dbf";
  xbase::Engine& eng = xbase::engine();
  eng.create_table(path, {{"K", 'C', 240, 0}});
  xbase::WorkArea& a = eng.open(path, "F", true);
  a.create_tag("K", "K");
  for (int i = 1; i <= 9; ++i) {
    ASSERT_TRUE(a.append_blank());
    a.put("K", Value(long_key(i)));
  }
  a.commit();
  // A leaf of one key and a full one.
  const auto before = leaves(a);
  std::uint32_t alone = 0, full_first = 0;
  for (const auto& leaf : before) {
    if (leaf.size() == 1 && !alone) alone = leaf.front();
    if (leaf.size() == 2 && !full_first) full_first = leaf.front();
  }
  ASSERT_TRUE(alone && full_first) << before.size() << " leaves";
  // The lone record's key moves between the full leaf's two keys, sharing
  // few bytes with either ("k10N" then a character above any hex digit).
  const std::string moved = long_key(static_cast<int>(full_first)).substr(0, 4) + "~" + long_key(99).substr(5);
  a.go_to(alone);
  a.put("K", Value(moved));
  a.commit();
  const auto after = leaves(a);
  ASSERT_EQ(after.size(), before.size()) << "one leaf freed, one made by the split";
  eng.close_all();
  EXPECT_EQ(testsupport::check_cdx_integrity(path), "");
  // The list still serves: more splits take pages from it.
  xbase::WorkArea& b = eng.open(path, "F", true);
  for (int i = 20; i <= 24; ++i) {
    ASSERT_TRUE(b.append_blank());
    b.put("K", Value(long_key(i)));
  }
  eng.close_all();
  EXPECT_EQ(testsupport::check_cdx_integrity(path), "");
}

}  // namespace
