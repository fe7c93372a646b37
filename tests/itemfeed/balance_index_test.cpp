// itemfeed over a store whose balance table carries a timestamp tag on
// FDATAREF in an index another program wrote, its leaves full and packed
// tighter than this engine packs them (shared prefixes running into the
// previous key's padding). Every row's FDATAREF changes, so keys leave those
// leaves and land elsewhere: the run synchronises the table without an error
// and the index stays sound.
#include <gtest/gtest.h>

#include <algorithm>

#include "replication_scene.h"
#include "support/cdx_builder.h"
#include "xbase/cdx_key.h"

namespace {

using namespace scene;

constexpr int kProducts = 600;
constexpr int kStores = 4;

// Whole days and moments a few milliseconds past them: keys of the latter
// share the former's trailing zero bytes.
xbase::Timestamp old_reference(int i) {
  return xbase::Timestamp{ymd(2024, 1, 1).jdn + i % 97, i % 3 == 0 ? 0 : i % 7 + 1};
}

Row balance_row(int i, xbase::Timestamp ref) {
  return Row{{Value(i / kStores + 1), Value(i % kStores + 1), Value(3.0), Value(ymd(2024, 3, 1)),
              Value(ymd(2024, 3, 5)), Value(ref), Value(1.0), Value(2.0), Value(3.0), Value(4.0), Value(5.0),
              Value(6.0), Value("+")}};
}

TEST(BalanceIndex, FullLeavesOfAnotherWriterTakeChangedTimestampsWithoutError) {
  Store s;
  std::vector<Row> received, live;
  testsupport::ForeignTag tag{"FDATAREF", "FDATAREF", 8, 0, {}, {3, 16, 4, 4, true}, 0, 0, 0};
  for (int i = 0; i < kProducts * kStores; ++i) {
    const xbase::Timestamp now{ymd(2024, 6, 1).jdn + i % 13, static_cast<int>(i * 7919LL % 86400000)};
    received.push_back(balance_row(i, now));
    live.push_back(balance_row(i, old_reference(i)));
    tag.entries.push_back(xbase::cdx::Entry{xbase::cdx::encode_key(Value(old_reference(i)), 'T', 8),
                                            static_cast<std::uint32_t>(i + 1), 0});
  }
  make_table(s.rec + "/se_prdlj.dbf", prdlj_fields(), received);
  make_table(s.live + "/se_prdlj.dbf", prdlj_fields(), live);
  std::sort(tag.entries.begin(), tag.entries.end(), [](const auto& a, const auto& b) {
    return xbase::cdx::compare_entry(a.key, a.recno, b.key, b.recno) < 0;
  });
  testsupport::write_file(s.live + "/se_prdlj.cdx", testsupport::build_foreign_cdx(tag));
  ASSERT_EQ(testsupport::check_cdx_integrity(s.live + "/se_prdlj.dbf"), "");

  const auto r = s.run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (const std::string& line : lines_of(r.out)) EXPECT_FALSE(line.starts_with("erro sincronizando")) << line;
  EXPECT_NE(r.out.find(" 2.400regs 0add 2.400upd"), std::string::npos) << r.out;
  EXPECT_EQ(testsupport::check_cdx_integrity(s.live + "/se_prdlj.dbf"), "");
}

}  // namespace
