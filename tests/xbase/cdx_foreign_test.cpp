// Index files in layouts other writers use, made by hand: two-byte leaf
// entries, attribute words with bits besides root and leaf, leaves packed
// tighter than this engine packs them, a tag whose keys are not in byte
// order. Each is read, walked both ways, sought, then written through and
// checked with the integrity check; the tag out of byte order is walked
// whole but neither sought nor written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/cdx_builder.h"
#include "support/cdx_integrity.h"
#include "support/make_table.h"
#include "support/tag_walk.h"
#include "support/temp_dir.h"
#include "xbase/cdx_index.h"
#include "xbase/engine.h"
#include "xbase/recovery.h"

namespace {

using testsupport::ForeignLeaf;
using testsupport::ForeignTag;
using testsupport::walk_order;
using xbase::Value;
using xbase::cdx::Entry;

class CdxForeign : public ::testing::Test {
 protected:
  void TearDown() override { xbase::engine().close_all(); }
};

// Field K of record i: texts with prefixes shared to varying lengths, or
// whole numbers (keys ending in runs of zero bytes) and numbers a millionth
// or so above them (sharing those zero bytes as prefix).
Value value_of(char type, int i) {
  if (type == 'C') return Value(std::string(1, static_cast<char>('A' + (i * 7) % 5)) + std::to_string((i * 37) % 200));
  // As the field's text reads back, so that keys made here match the records'.
  const std::string text = std::to_string((i * 37) % 97) + (i % 3 == 0 ? "" : ".00000" + std::to_string(i % 5 + 1));
  return Value(std::strtod(text.c_str(), nullptr));
}

struct Layout {
  const char* name;
  char type;
  int records;
  ForeignLeaf leaf;
  std::uint16_t extra_attr;
  int max_leaf_keys;
  int max_children;
};

const Layout kLayouts[] = {
    {"two_byte_entries", 'C', 300, {2, 10, 3, 3, false}, 0, 0, 0},
    {"attribute_bit_4_on_every_level", 'C', 300, {}, 4, 12, 3},
    {"attribute_7_on_a_root_leaf", 'C', 20, {}, 4, 0, 0},
    {"packed_tighter_than_ours", 'N', 250, {2, 8, 4, 4, true}, 0, 0, 0},
    {"prefixes_shared_into_padding", 'N', 300, {3, 16, 4, 4, true}, 0, 0, 0},
    {"wide_entries_and_odd_bit_split", 'N', 300, {5, 19, 7, 5, false}, 0, 40, 0},
};

void PrintTo(const Layout& l, std::ostream* os) { *os << l.name; }

class CdxForeignLayout : public ::testing::TestWithParam<Layout> {
 protected:
  void TearDown() override { xbase::engine().close_all(); }
};

TEST_P(CdxForeignLayout, IsReadWalkedSoughtAndWrittenThrough) {
  const Layout& lay = GetParam();
  testsupport::TempDir tmp;
  const std::string dbf = tmp / "t.dbf", cdx_path = tmp / "t.cdx";
  const int key_length = lay.type == 'C' ? 6 : 8;
  std::vector<testsupport::TableRow> rows;
  ForeignTag tag{"K", "K", key_length, xbase::cdx::pad_byte(lay.type), {}, lay.leaf, lay.extra_attr,
                 lay.max_leaf_keys, lay.max_children};
  for (int i = 1; i <= lay.records; ++i) {
    rows.push_back({{{"K", value_of(lay.type, i)}}});
    tag.entries.push_back(
        Entry{xbase::cdx::encode_key(value_of(lay.type, i), lay.type, key_length), static_cast<std::uint32_t>(i), 0});
  }
  testsupport::make_table(dbf, {{"K", lay.type, lay.type == 'C' ? 6 : 12, lay.type == 'C' ? 0 : 6}}, rows);
  std::sort(tag.entries.begin(), tag.entries.end(), [](const Entry& a, const Entry& b) {
    return xbase::cdx::compare_entry(a.key, a.recno, b.key, b.recno) < 0;
  });
  const std::string cdx = testsupport::build_foreign_cdx(tag);
  testsupport::write_file(cdx_path, cdx);
  const std::vector<std::uint32_t> leaves = testsupport::foreign_leaves(cdx);
  if (lay.leaf.share_into_padding) {
    // The second leaf holds more than a leaf of ours could.
    ASSERT_GE(leaves.size(), 2u);
    xbase::cdx::Node n;
    ASSERT_EQ(xbase::cdx::decode_page(reinterpret_cast<const std::uint8_t*>(cdx.data()) + leaves[1], key_length,
                                      tag.pad, n), "");
    EXPECT_FALSE(xbase::cdx::node_fits(n, key_length, tag.pad));
  }
  std::vector<std::uint32_t> order;
  for (const Entry& e : tag.entries) order.push_back(e.recno);

  xbase::Engine& eng = xbase::engine();
  {
    xbase::WorkArea& a = eng.open(dbf, "F", false);
    a.set_order("K");
    EXPECT_EQ(walk_order(a, true), order);
    EXPECT_EQ(walk_order(a, false), order);
    for (std::size_t k = 0; k < tag.entries.size(); k += 7) {
      const std::uint32_t r = tag.entries[k].recno;
      ASSERT_TRUE(a.seek(value_of(lay.type, static_cast<int>(r)))) << "record " << r;
      EXPECT_EQ(xbase::cdx::encode_key(a.get("K"), lay.type, key_length), tag.entries[k].key);
      EXPECT_EQ(walk_order(a, true), order);
    }
    eng.close("F");
  }
  // Writes: a key beside the first leaf's first, a key moved into the second
  // leaf, a key moved out of it, a deleted record; each checked.
  const Value smallest = lay.type == 'C' ? Value("A") : Value(-1.0);
  const Value into_second = value_of(lay.type, static_cast<int>(tag.entries[tag.entries.size() / 2].recno));
  const std::function<void(xbase::WorkArea&)> steps[] = {
      [&](xbase::WorkArea& a) {
        ASSERT_TRUE(a.append_blank());
        a.put("K", smallest);
      },
      [&](xbase::WorkArea& a) {
        a.go_to(1);
        ASSERT_TRUE(a.lock_record());
        a.put("K", into_second);
      },
      [&](xbase::WorkArea& a) {
        a.go_to(static_cast<std::uint32_t>(tag.entries[tag.entries.size() / 2 + 1].recno));
        ASSERT_TRUE(a.lock_record());
        a.put("K", lay.type == 'C' ? Value("ZZZZZZ") : Value(99999.0));
      },
      [&](xbase::WorkArea& a) {
        a.go_to(2);
        ASSERT_TRUE(a.lock_record());
        a.delete_record();
      },
  };
  int n = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE("write step " + std::to_string(++n));
    for (const bool exclusive : {true, false}) {
      xbase::WorkArea& a = eng.open(dbf, "F", exclusive);
      a.set_order("K");
      step(a);
      a.commit();
      const std::vector<std::uint32_t> forward = walk_order(a, true);
      EXPECT_EQ(walk_order(a, false), forward);
      EXPECT_EQ(forward.size(), a.rec_count());
      eng.close("F");
      ASSERT_EQ(testsupport::check_cdx_integrity(dbf), "");
    }
  }
}

// A tag whose keys were ordered without regard to case, with no collation
// mark in its header: walks visit every entry in the tag's own order both
// ways; a seek and any write are refused naming the tag, and neither file
// changes, nor does recovery after a crash rebuild it.
TEST_F(CdxForeign, TagOutOfByteOrderIsWalkedButNeitherSoughtNorWritten) {
  testsupport::TempDir tmp;
  const std::string dbf = tmp / "t.dbf", cdx_path = tmp / "t.cdx";
  static const char* words[] = {"ab", "Ba", "cd", "De", "ef", "Fg", "gh", "Hi"};
  std::vector<testsupport::TableRow> rows;
  ForeignTag tag{"NAME", "NAME", 8, ' ', {}, {}, 0, 0, 0};
  for (int i = 1; i <= 300; ++i) {
    const std::string name = std::string(words[(i * 5) % 8]) + std::to_string((i * 13) % 50);
    rows.push_back({{{"NAME", Value(name)}}});
    tag.entries.push_back(Entry{xbase::cdx::encode_key(Value(name), 'C', 8), static_cast<std::uint32_t>(i), 0});
  }
  testsupport::make_table(dbf, {{"NAME", 'C', 8, 0}}, rows);
  auto upper = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  std::sort(tag.entries.begin(), tag.entries.end(), [&](const Entry& a, const Entry& b) {
    return xbase::cdx::compare_entry(upper(a.key), a.recno, upper(b.key), b.recno) < 0;
  });
  testsupport::write_file(cdx_path, testsupport::build_foreign_cdx(tag));
  const std::string dbf_before = testsupport::read_file(dbf), cdx_before = testsupport::read_file(cdx_path);
  std::vector<std::uint32_t> order;
  for (const Entry& e : tag.entries) order.push_back(e.recno);

  auto expect_refusal = [](const std::function<void()>& action) {
    try {
      action();
      ADD_FAILURE() << "not refused";
    } catch (const xbase::Error& e) {
      const std::string what = e.what();
      EXPECT_EQ(e.kind(), xbase::ErrorKind::Unsupported) << what;
      EXPECT_NE(what.find("t.cdx"), std::string::npos) << what;
      EXPECT_NE(what.find("tag NAME: keys are not in byte order"), std::string::npos) << what;
    }
  };
  xbase::Engine& eng = xbase::engine();
  for (const bool exclusive : {true, false}) {
    xbase::WorkArea& a = eng.open(dbf, "F", exclusive);
    a.set_order("NAME");
    // A write first, before anything walked the tag.
    a.go_to(5);
    ASSERT_TRUE(a.lock_record());
    expect_refusal([&] {
      a.put("NAME", Value("Zz"));
      a.commit();
    });
    eng.discard_all_pending();
    EXPECT_EQ(walk_order(a, true), order);
    EXPECT_EQ(walk_order(a, false), order);
    expect_refusal([&] { a.seek(Value("cd")); });
    expect_refusal([&] { a.append_blank(); });
    // A walk resumed after a go-to finds its place all the same.
    a.go_to(order[100]);
    a.skip();
    EXPECT_EQ(a.recno(), order[101]);
    a.skip(-2);
    EXPECT_EQ(a.recno(), order[99]);
    eng.close("F");
    EXPECT_EQ(testsupport::read_file(dbf), dbf_before);
    EXPECT_EQ(testsupport::read_file(cdx_path), cdx_before);
  }
  // Recovery after a crash does not rebuild it in byte order either.
  EXPECT_FALSE(xbase::recover_table(dbf).changed());
  EXPECT_EQ(testsupport::read_file(dbf), dbf_before);
  EXPECT_EQ(testsupport::read_file(cdx_path), cdx_before);
}

INSTANTIATE_TEST_SUITE_P(Layouts, CdxForeignLayout, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

}  // namespace
