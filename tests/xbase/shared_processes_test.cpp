// Two processes working on one shared table at the same time: appends with
// keys and memos from both, key changes while the other walks and seeks, and
// what one process reads right after the other committed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "support/cdx_integrity.h"
#include "support/child_role.h"
#include "support/temp_dir.h"
#include "xbase/byte_order.h"
#include "xbase/engine.h"

namespace {

using xbase::Value;

std::string memo_text(int who, int i, int round) {
  // Lengths around the 64-byte block boundaries: 56 bytes fill one block
  // exactly with its 8-byte header.
  static const int lengths[] = {1, 55, 56, 57, 120, 184, 0, 300};
  const int n = lengths[(i + round * 3 + who) % 8];
  std::string s = std::to_string(who) + ":" + std::to_string(i) + ":" + std::to_string(round) + ":";
  while (static_cast<int>(s.size()) < n) s += static_cast<char>('a' + (s.size() % 26));
  s.resize(static_cast<std::size_t>(n));
  return s;
}

std::string code_of(int who, int i) { return "P" + std::to_string(who) + "-" + std::to_string(1000 + i); }

// Appends `n` records with keys and memos, rewriting each memo twice
// (grow, shrink or empty) after the record was written.
bool append_many(const std::string& table, int who, int n) {
  xbase::WorkArea& w = xbase::engine().open(table, "W" + std::to_string(who), false);
  for (int i = 0; i < n; ++i) {
    if (!w.append_blank()) return false;
    w.put("CODE", Value(code_of(who, i)));
    w.put("QTY", Value(i));
    w.put("NOTE", Value(memo_text(who, i, 0)));
    w.commit();
    if (i % 3 == 0) {
      const std::uint32_t mine = w.recno();
      for (int round = 1; round <= 2; ++round) {
        w.go_to(mine);
        if (!w.lock_record()) return false;
        w.put("NOTE", Value(memo_text(who, i, round)));
        w.commit();
      }
    }
  }
  xbase::engine().close("W" + std::to_string(who));
  return true;
}

// append_many in the other process (args: table, who, n).
const testsupport::ChildRole kAppendMany("shared.append_many", [](const testsupport::RoleArgs& a) {
  return append_many(a[0], std::stoi(a[1]), std::stoi(a[2])) ? 0 : 1;
});

// Changes the quantity of every record it can lock, five rounds over the
// table (args: table, records), then gives the cue (args[2]).
const testsupport::ChildRole kChangeKeys("shared.change_keys", [](const testsupport::RoleArgs& a) {
  const auto records = static_cast<std::uint32_t>(std::stoul(a[1]));
  xbase::WorkArea& w = xbase::engine().open(a[0], "W", false);
  for (int round = 1; round <= 5; ++round) {
    for (std::uint32_t r = 1; r <= records; r += 1) {
      w.go_to(r);
      if (!w.lock_record()) continue;  // the walker never locks
      w.put("QTY", Value(static_cast<int>((r * 37 + round * 11) % 1000)));
      w.commit();
    }
  }
  xbase::engine().close("W");
  testsupport::signal_file(a[2]);
  return 0;
});

// Changes record 5 to the value (args[1]) and appends a record named after it.
const testsupport::ChildRole kChangeRecord("shared.change_record", [](const testsupport::RoleArgs& a) {
  const int value = std::stoi(a[1]);
  xbase::WorkArea& w = xbase::engine().open(a[0], "W", false);
  w.go_to(5);
  if (!w.lock_record()) return 1;
  w.put("QTY", Value(value));
  w.put("NOTE", Value("changed " + std::to_string(value)));
  if (!w.append_blank()) return 1;
  w.put("CODE", Value("NEW" + std::to_string(value)));
  w.commit();
  xbase::engine().close("W");
  return 0;
});

const testsupport::ChildRole kAddTag("shared.add_tag", [](const testsupport::RoleArgs& a) {
  xbase::WorkArea& w = xbase::engine().open(a[0], "W", false);
  w.create_tag("NOTELEN", "STR(QTY*2,8)+CODE");
  xbase::engine().close("W");
  return 0;
});

class SharedProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    eng.create_table(path, {{"CODE", 'C', 10, 0}, {"QTY", 'N', 6, 0}, {"NOTE", 'M', 10, 0}});
    xbase::WorkArea& a = eng.open(path, "SETUP", true);
    a.create_tag("CODE", "CODE");
    a.create_tag("QTY", "STR(QTY,6)+CODE");
    eng.close("SETUP");
  }
  void TearDown() override { eng.close_all(); }

  xbase::Engine& eng = xbase::engine();
  testsupport::TempDir tmp;
  std::string path = tmp / "shared.dbf";
};

// Memo extents taken by the records, as (first byte, end byte); none overlaps.
std::string overlapping_memos(const std::string& fpt, const std::vector<std::uint32_t>& blocks) {
  const std::string bytes = testsupport::read_file(fpt);
  const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::uint32_t block_size = xbase::get32be(b + 4);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> extents;
  for (std::uint32_t block : blocks) {
    if (block == 0) continue;
    const std::uint64_t at = std::uint64_t{block} * block_size;
    if (at + 8 > bytes.size()) return "block " + std::to_string(block) + " beyond the file";
    extents.emplace_back(at, at + 8 + xbase::get32be(b + at + 4));
  }
  std::sort(extents.begin(), extents.end());
  for (std::size_t k = 1; k < extents.size(); ++k)
    if (extents[k].first < extents[k - 1].second) return "memo at byte " + std::to_string(extents[k].first) + " overlaps";
  if (!extents.empty() && extents.back().second > std::uint64_t{xbase::get32be(b)} * block_size)
    return "memo past the next free block";
  return "";
}

TEST_F(SharedProcesses, ConcurrentAppendsKeepEveryRecordKeyAndMemo) {
  constexpr int kEach = 120;
  testsupport::RoleProcess child("shared.append_many", {path, "1", std::to_string(kEach)});
  const bool mine = append_many(path, 0, kEach);
  ASSERT_EQ(child.wait(), 0);
  ASSERT_TRUE(mine);

  xbase::WorkArea& a = eng.open(path, "A", false);
  ASSERT_EQ(a.rec_count(), 2u * kEach);
  std::set<std::string> codes;
  std::vector<std::uint32_t> blocks;
  const std::string table = testsupport::read_file(path);
  for (std::uint32_t r = 1; r <= a.rec_count(); ++r) {
    a.go_to(r);
    const std::string code = a.get("CODE").text();
    ASSERT_TRUE(codes.insert(code).second) << "record " << r << " duplicates " << code;
    const int who = code[1] - '0';
    const int i = std::stoi(code.substr(3)) - 1000;
    const int round = i % 3 == 0 ? 2 : 0;
    EXPECT_EQ(a.get("NOTE").text(), memo_text(who, i, round)) << "record " << r;
    EXPECT_EQ(a.get("QTY").num(), i);
    const std::uint32_t hl = xbase::get16(reinterpret_cast<const std::uint8_t*>(table.data()) + 8);
    const std::string ptr = table.substr(hl + (r - 1) * 27 + 17, 10);
    blocks.push_back(ptr.find_first_not_of(' ') == std::string::npos ? 0 : std::stoul(ptr));
  }
  EXPECT_EQ(codes.size(), 2u * kEach);
  a.set_order("CODE");
  for (int who = 0; who < 2; ++who)
    for (int i = 0; i < kEach; ++i) EXPECT_TRUE(a.seek(Value(code_of(who, i)))) << code_of(who, i);
  eng.close_all();
  EXPECT_EQ(overlapping_memos(tmp / "shared.fpt", blocks), "");
  EXPECT_EQ(testsupport::check_cdx_integrity(path), "");
}

TEST_F(SharedProcesses, KeyChangesWhileTheOtherWalksAndSeeks) {
  constexpr int kRecords = 200;
  ASSERT_TRUE(append_many(path, 0, kRecords));
  const std::string done = tmp / "done";
  testsupport::RoleProcess child("shared.change_keys", {path, std::to_string(kRecords), done});

  xbase::WorkArea& a = eng.open(path, "A", false);
  a.set_order("QTY");
  int walks = 0;
  for (;;) {
    int seen = 0;
    for (a.go_top(); !a.eof(); a.skip()) {
      ASSERT_EQ(a.get("CODE").text().substr(0, 3), "P0-");
      ++seen;
      // A record whose key moved ahead of the walk is met again, at most once
      // per change the other process makes.
      ASSERT_LE(seen, kRecords * 6) << "walk does not end";
    }
    ++walks;
    a.set_order("CODE");
    ASSERT_TRUE(a.seek(Value(code_of(0, walks % kRecords))));
    a.set_order("QTY");
    if (std::filesystem::exists(done)) break;
  }
  ASSERT_EQ(child.wait(), 0);
  // Every final value is found through the index.
  for (std::uint32_t r = 1; r <= kRecords; ++r) {
    const int qty = static_cast<int>((r * 37 + 5 * 11) % 1000);
    std::string key = std::to_string(qty);
    key.insert(0, 6 - key.size(), ' ');
    ASSERT_TRUE(a.seek(Value(key + code_of(0, static_cast<int>(r) - 1)))) << "record " << r;
    EXPECT_EQ(a.recno(), r);
  }
  eng.close_all();
  EXPECT_EQ(testsupport::check_cdx_integrity(path), "");
}

// After the other process committed a change, each way of arriving at the
// record shows it, even when this process read the record just before.
TEST_F(SharedProcesses, ReadsAfterTheOthersCommitAreFresh) {
  ASSERT_TRUE(append_many(path, 0, 30));
  struct Case {
    const char* name;
    std::function<void(xbase::WorkArea&)> arrive;  // ends on record 5
  };
  const Case cases[] = {
      {"go_to", [](xbase::WorkArea& a) { a.go_to(5); }},
      {"go_to from the record before", [](xbase::WorkArea& a) { a.go_to(4); a.go_to(5); }},
      {"lock", [](xbase::WorkArea& a) { a.go_to(5); a.lock_record(); }},
      {"seek", [](xbase::WorkArea& a) { a.set_order("CODE"); a.seek(Value(code_of(0, 4))); a.set_order(""); }},
      {"skip 0", [](xbase::WorkArea& a) { a.go_to(5); a.skip(0); }},
      {"a new walk from the top", [](xbase::WorkArea& a) { a.go_top(); a.skip(4); }},
      {"skip on from a go_to", [](xbase::WorkArea& a) { a.go_to(2); a.skip(); a.skip(); a.skip(); }},
      {"skip back from the bottom", [](xbase::WorkArea& a) { a.go_bottom(); a.skip(5 - static_cast<long>(a.recno())); }},
  };
  int value = 500;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    xbase::WorkArea& a = eng.open(path, "A", false);
    // Read the records so that any held copy of them exists.
    for (a.go_top(); !a.eof(); a.skip()) {
    }
    for (std::uint32_t r = 1; r <= 6; ++r) a.go_to(r);
    a.go_to(3);
    a.go_to(4);
    ++value;
    ASSERT_EQ(testsupport::RoleProcess("shared.change_record", {path, std::to_string(value)}).wait(), 0);
    c.arrive(a);
    EXPECT_EQ(a.recno(), 5u);
    EXPECT_EQ(a.get("QTY").num(), value);
    EXPECT_EQ(a.get("NOTE").text(), "changed " + std::to_string(value));
    EXPECT_EQ(a.rec_count(), 31u + (value - 501));
    a.go_bottom();
    EXPECT_EQ(a.get("CODE").text(), "NEW" + std::to_string(value) + "    ");
    eng.close("A");
  }
  EXPECT_EQ(testsupport::check_cdx_integrity(path), "");
}

// Two work areas of one process on one table take turns as two processes
// would: each sees the other's appends, keys and memos at once.
TEST_F(SharedProcesses, TwoAreasOfOneProcessTakeTurns) {
  xbase::WorkArea& a = eng.open(path, "A", false);
  xbase::WorkArea& b = eng.open(path, "B", false);
  a.set_order("CODE");
  b.set_order("QTY");
  for (int i = 0; i < 60; ++i) {
    xbase::WorkArea& w = i % 2 ? b : a;
    xbase::WorkArea& other = i % 2 ? a : b;
    ASSERT_TRUE(w.append_blank());
    w.put("CODE", Value(code_of(i % 2, i)));
    w.put("QTY", Value(i));
    w.put("NOTE", Value(memo_text(i % 2, i, 0)));
    w.commit();
    ASSERT_EQ(other.rec_count(), static_cast<std::uint32_t>(i + 1));
    other.go_bottom();
    if (other.order() == "CODE") {
      ASSERT_TRUE(other.seek(Value(code_of(i % 2, i))));
    } else {
      EXPECT_EQ(other.get("QTY").num(), i);  // the greatest quantity comes last
    }
    EXPECT_EQ(other.get("NOTE").text(), memo_text(i % 2, i, 0));
    // The other area rewrites an earlier record's memo and key.
    if (i >= 3) {
      other.set_order("");
      other.go_to(static_cast<std::uint32_t>(i - 2));
      ASSERT_TRUE(other.lock_record());
      other.put("NOTE", Value(memo_text(2, i, 1)));
      other.put("CODE", Value("X" + std::to_string(i)));
      other.commit();
      other.set_order(i % 2 ? "CODE" : "QTY");
      w.set_order("CODE");
      ASSERT_TRUE(w.seek(Value("X" + std::to_string(i))));
      EXPECT_EQ(w.recno(), static_cast<std::uint32_t>(i - 2));
      EXPECT_EQ(w.get("NOTE").text(), memo_text(2, i, 1));
    }
  }
  eng.close_all();
  EXPECT_EQ(testsupport::check_cdx_integrity(path), "");
}

// A tag another process adds while this one has the table open is kept up
// to date by this one's writes from then on.
TEST_F(SharedProcesses, TagAddedByAnotherProcessIsMaintained) {
  ASSERT_TRUE(append_many(path, 0, 40));
  xbase::WorkArea& a = eng.open(path, "A", false);
  a.set_order("CODE");
  ASSERT_TRUE(a.seek(Value(code_of(0, 7))));
  ASSERT_EQ(testsupport::RoleProcess("shared.add_tag", {path}).wait(), 0);
  for (std::uint32_t r = 1; r <= 40; r += 3) {
    a.go_to(r);
    ASSERT_TRUE(a.lock_record());
    a.put("QTY", Value(static_cast<int>(900 - r)));
    a.commit();
  }
  ASSERT_TRUE(a.append_blank());
  a.put("CODE", Value("LAST"));
  a.commit();
  EXPECT_TRUE(a.has_tag("NOTELEN"));
  eng.close_all();
  EXPECT_EQ(testsupport::check_cdx_integrity(path), "");
}

}  // namespace
