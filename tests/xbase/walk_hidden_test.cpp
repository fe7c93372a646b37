// Walks with deleted records hidden, in record order and along every kind of
// tag (descending, computed, with a condition): top, bottom, skips of several
// steps, running off either end, seeks followed by skips, and deleting or
// recalling the current record during the walk.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/cdx_integrity.h"
#include "support/manifest.h"
#include "support/temp_dir.h"
#include "xbase/engine.h"

namespace {

using xbase::Value;

class WalkHidden : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { path = testsupport::copy_fixture_table("engine", "tags", tmp.path()); }
  void TearDown() override {
    eng.set_hide_deleted(false);
    eng.close_all();
  }
  // The records in the area's order, all of them (deleted ones too).
  static std::vector<std::uint32_t> order_of(xbase::WorkArea& a) {
    std::vector<std::uint32_t> out;
    for (a.go_top(); !a.eof(); a.skip()) out.push_back(a.recno());
    return out;
  }
  std::vector<std::uint32_t> visible_of(xbase::WorkArea& a, const std::vector<std::uint32_t>& all) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t r : all) {
      a.go_to(r);
      if (!a.deleted()) out.push_back(r);
    }
    return out;
  }
  xbase::Engine& eng = xbase::engine();
  testsupport::TempDir tmp;
  std::string path;
};

TEST_P(WalkHidden, EveryMoveStopsOnVisibleRecordsOnly) {
  xbase::WorkArea& a = eng.open(path, "T", false);
  a.set_order(GetParam());
  const std::vector<std::uint32_t> all = order_of(a);
  const std::vector<std::uint32_t> want = visible_of(a, all);
  ASSERT_LT(want.size(), all.size()) << "the fixture holds deleted records in this order";
  eng.set_hide_deleted(true);

  EXPECT_EQ(order_of(a), want);
  std::vector<std::uint32_t> back;
  for (a.go_bottom(); !a.bof(); a.skip(-1)) back.push_back(a.recno());
  std::reverse(back.begin(), back.end());
  EXPECT_EQ(back, want);
  EXPECT_EQ(a.recno(), want.front());  // BOF stays on the first visible record

  // Several steps at once land where single steps do.
  for (long n : {2L, 3L, 7L}) {
    a.go_top();
    a.skip(n);
    ASSERT_FALSE(a.eof());
    EXPECT_EQ(a.recno(), want[static_cast<std::size_t>(n)]) << "skip " << n;
    a.skip(-n);
    EXPECT_EQ(a.recno(), want.front()) << "skip -" << n;
    EXPECT_FALSE(a.bof());
  }
  // Off the ends and back.
  a.go_bottom();
  a.skip();
  EXPECT_TRUE(a.eof());
  a.skip();
  EXPECT_TRUE(a.eof());
  a.skip(-1);
  EXPECT_FALSE(a.eof());
  EXPECT_EQ(a.recno(), want.back());
  a.go_top();
  a.skip(-1);
  EXPECT_TRUE(a.bof());
  EXPECT_EQ(a.recno(), want.front());
  a.skip(-3);
  EXPECT_TRUE(a.bof());
  EXPECT_EQ(a.recno(), want.front());
}

TEST_P(WalkHidden, DeletingAndRecallingTheCurrentRecordDuringAWalk) {
  xbase::WorkArea& a = eng.open(path, "T", false);
  a.set_order(GetParam());
  const std::vector<std::uint32_t> all = order_of(a);
  std::vector<std::uint32_t> want = visible_of(a, all);
  eng.set_hide_deleted(true);
  // Delete every third visible record while walking forward.
  a.go_top();
  std::vector<std::uint32_t> deleted_now;
  for (std::size_t k = 0; !a.eof(); ++k) {
    ASSERT_EQ(a.recno(), want[k]);
    if (k % 3 == 1) {
      ASSERT_TRUE(a.lock_record());
      a.delete_record();
      deleted_now.push_back(a.recno());
    }
    a.skip();
  }
  a.unlock_all();
  std::vector<std::uint32_t> left;
  for (std::uint32_t r : want)
    if (std::find(deleted_now.begin(), deleted_now.end(), r) == deleted_now.end()) left.push_back(r);
  EXPECT_EQ(order_of(a), left);
  // Recalled from a walk with deleted records shown, then hidden again.
  eng.set_hide_deleted(false);
  for (a.go_top(); !a.eof(); a.skip()) {
    if (std::find(deleted_now.begin(), deleted_now.end(), a.recno()) == deleted_now.end()) continue;
    ASSERT_TRUE(a.lock_record());
    a.recall();
    a.commit();
  }
  eng.set_hide_deleted(true);
  EXPECT_EQ(order_of(a), want);
  eng.close_all();
  EXPECT_EQ(testsupport::check_cdx_integrity(path), "");
}

using WalkHiddenSeek = WalkHidden;

TEST_P(WalkHiddenSeek, SeekThenSkipFollowsTheOrder) {
  xbase::WorkArea& a = eng.open(path, "T", false);
  a.set_order(GetParam());
  const std::vector<std::uint32_t> all = order_of(a);
  const std::vector<std::uint32_t> want = visible_of(a, all);
  eng.set_hide_deleted(true);
  // For every visible record: seek its key, which finds the first visible
  // record with that key, and skip on from there.
  const std::string key_expr = a.tag_key_expression(GetParam());
  for (std::size_t k = 0; k < want.size(); k += 5) {
    a.go_to(want[k]);
    const std::string field = key_expr.find("(") == std::string::npos ? key_expr : std::string();
    if (field.empty()) break;  // keys of computed expressions are covered by the walks
    const Value key = a.get(field);
    ASSERT_TRUE(a.seek(key)) << "record " << want[k];
    const auto pos = std::find(want.begin(), want.end(), a.recno());
    ASSERT_NE(pos, want.end()) << "seek landed on a hidden record";
    EXPECT_LE(pos - want.begin(), static_cast<long>(k));
    a.skip();
    if (pos + 1 == want.end()) {
      EXPECT_TRUE(a.eof());
    } else {
      EXPECT_EQ(a.recno(), *(pos + 1));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Orders, WalkHidden,
                         ::testing::Values("", "NOME", "NOMED", "VALORD", "DTOS", "ATIVOS", "LJ12D", "PCOD"),
                         [](const auto& info) {
                           return *info.param ? std::string(info.param) : std::string("record_order");
                         });
INSTANTIATE_TEST_SUITE_P(Tags, WalkHiddenSeek, ::testing::Values("NOME", "NOMED", "VALORD", "PCOD"),
                         [](const auto& info) { return std::string(info.param); });

// With deleted records hidden, a seek whose key belongs only to a deleted
// record finds nothing, whichever kind of value is sought.
TEST(SeekHidden, KeyOfADeletedRecordOnlyIsNotFound) {
  testsupport::TempDir tmp;
  xbase::Engine& eng = xbase::engine();
  const std::string path = testsupport::copy_fixture_table("engine", "tags", tmp.path());
  xbase::WorkArea& a = eng.open(path, "T", false);
  const std::pair<std::uint32_t, int> changes[] = {{10, 999001}, {11, 999002}};
  for (auto [r, pcod] : changes) {
    a.go_to(r);
    ASSERT_TRUE(a.lock_record());
    a.put("PCOD", Value(pcod));
    a.recall();
    a.commit();
  }
  a.go_to(10);
  ASSERT_TRUE(a.lock_record());
  a.delete_record();
  a.commit();
  eng.set_hide_deleted(true);
  struct Case {
    const char* tag;
    Value key;
    bool found;
  };
  const Case cases[] = {
      {"PCOD6", Value(999001), false},   {"PCOD6", Value("999001"), false}, {"PCOD", Value(999001), false},
      {"PCOD", Value("999001"), false},  {"PCOD6", Value(999002), true},   {"PCOD", Value("999002"), true},
      {"PCODLJ", Value("999001"), false}, {"PCODLJ", Value("999002"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " " + (c.key.is_text() ? "text " + c.key.text() : "number"));
    a.set_order(c.tag);
    EXPECT_EQ(a.seek(c.key), c.found);
    if (c.found) {
      EXPECT_EQ(a.recno(), 11u);
    } else {
      EXPECT_TRUE(a.eof());
    }
  }
  eng.set_hide_deleted(false);
  eng.close_all();
}

}  // namespace
