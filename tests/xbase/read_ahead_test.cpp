// Walks in record order read records in blocks; what they show must still
// follow writes of other work areas, locks and other programs' appends.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/file.h"
#include "support/temp_dir.h"
#include "xbase/engine.h"

namespace {

using xbase::Value;

class ReadAheadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    eng.create_table(path, {{"N", 'N', 6, 0}});
    xbase::WorkArea& w = eng.open(path, "W", true);
    for (int i = 1; i <= kRecords; ++i) {
      ASSERT_TRUE(w.append_blank());
      w.put(0, Value(i));
    }
    eng.close("W");
  }
  void TearDown() override { eng.close_all(); }

  // Where record `recno` lies in the file, as another program finds it.
  static std::uint64_t record_offset(const platform::File& f, std::uint32_t recno) {
    std::uint8_t head[12];
    f.read_at(0, head, sizeof head);
    const std::uint32_t header = head[8] | head[9] << 8, length = head[10] | head[11] << 8;
    return header + std::uint64_t{recno - 1} * length;
  }

  // Another program's write: record `recno` (count+1 appends) gets `n`.
  void write_outside(std::uint32_t recno, int n) {
    platform::File f = platform::File::open_existing(path);
    char rec[16];
    std::snprintf(rec, sizeof rec, " %6d", n);
    f.write_at(record_offset(f, recno), rec, 7);
  }

  // Field N of a record as the file holds it.
  int read_outside(std::uint32_t recno) {
    platform::File f = platform::File::open_existing(path);
    char rec[8] = {};
    if (f.read_at(record_offset(f, recno), rec, 7) != 7) return -999999;
    return std::atoi(rec + 1);
  }

  static constexpr int kRecords = 3000;
  xbase::Engine& eng = xbase::engine();
  testsupport::TempDir tmp;
  std::string path = tmp / "walk.dbf";
};

TEST_F(ReadAheadTest, AWalkSeesWhatAnotherWorkAreaWrote) {
  xbase::WorkArea& a = eng.open(path, "A", false);
  xbase::WorkArea& b = eng.open(path, "B", false);
  a.go_top();
  b.go_to(1500);
  ASSERT_TRUE(b.lock_record());
  b.put(0, Value(-1));
  b.commit();
  ASSERT_TRUE(b.append_blank());
  b.put(0, Value(-2));
  b.commit();
  int walked = 0;
  for (; !a.eof(); a.skip()) {
    ++walked;
    const std::uint32_t r = a.recno();
    const double want = r == 1500 ? -1.0 : r == kRecords + 1 ? -2.0 : static_cast<double>(r);
    ASSERT_EQ(a.get(0).num(), want) << a.recno();
  }
  EXPECT_EQ(walked, kRecords + 1);
}

TEST_F(ReadAheadTest, ALockAndTheEndOfFileSeeOtherPrograms) {
  xbase::WorkArea& a = eng.open(path, "A", false);
  a.go_top();
  write_outside(2, 777);
  write_outside(kRecords + 1, 888);  // an append by another program
  a.skip();
  ASSERT_TRUE(a.lock_record());  // the record is read again under its lock
  EXPECT_EQ(a.get(0).num(), 777);
  a.unlock_all();
  a.go_top();
  a.skip();  // a walk never shows an older state than the area has seen
  EXPECT_EQ(a.get(0).num(), 777);
  EXPECT_EQ(a.rec_count(), static_cast<std::uint32_t>(kRecords + 1));
  a.go_to(kRecords);
  a.skip();
  ASSERT_FALSE(a.eof());
  EXPECT_EQ(a.get(0).num(), 888);
  a.skip();
  EXPECT_TRUE(a.eof());
}

TEST_F(ReadAheadTest, ATableMadeAgainShowsItsNewRecords) {
  {
    xbase::WorkArea& a = eng.open(path, "A", true);
    a.go_top();
    eng.close("A");
  }
  eng.create_table(path, {{"N", 'N', 6, 0}});
  xbase::WorkArea& a = eng.open(path, "A", true);
  ASSERT_TRUE(a.append_blank());
  a.put(0, Value(5));
  a.go_top();
  EXPECT_EQ(a.get(0).num(), 5);
  a.skip();
  EXPECT_TRUE(a.eof());
}

// An exclusive table may gather record writes; a read of such a record and
// a commit see every one of them.
TEST_F(ReadAheadTest, ExclusiveWritesAreReadBackAndReachTheFileByCommit) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows exclusive open shares nothing: no other open can read the file while it is held";
#endif
  xbase::WorkArea& a = eng.open(path, "A", true);
  for (a.go_top(); !a.eof(); a.skip()) a.put(0, Value(-static_cast<int>(a.recno())));
  for (int i = 1; i <= 10; ++i) {
    ASSERT_TRUE(a.append_blank());
    a.put(0, Value(100000 + i));
  }
  a.go_to(7);  // away from the records written last
  EXPECT_EQ(a.get(0).num(), -7);
  a.go_to(kRecords + 10);
  EXPECT_EQ(a.get(0).num(), 100010);
  a.put(0, Value(5));
  a.go_to(kRecords - 1);
  EXPECT_EQ(a.get(0).num(), -(kRecords - 1));
  a.commit();
  for (std::uint32_t r : {1u, 2000u, static_cast<std::uint32_t>(kRecords)})
    EXPECT_EQ(read_outside(r), -static_cast<int>(r)) << r;
  EXPECT_EQ(read_outside(kRecords + 9), 100009);
  EXPECT_EQ(read_outside(kRecords + 10), 5);
  a.go_to(3);
  a.put(0, Value(33));
  a.skip();
  a.put(0, Value(44));
  a.commit();  // changes alone, no new record
  EXPECT_EQ(read_outside(3), 33);
  EXPECT_EQ(read_outside(4), 44);
}

// An exclusive table keeps the blocks its go-tos read; what they show
// follows the table's own changes and appends, in and beside those blocks.
TEST_F(ReadAheadTest, ExclusiveGoTosFollowTheTablesOwnWrites) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows exclusive open shares nothing: no other open can read the file while it is held";
#endif
  constexpr std::uint32_t kLast = 30000;  // beyond the block its opening reads
  xbase::WorkArea& a = eng.open(path, "A", true);
  for (std::uint32_t r = kRecords + 1; r <= kLast; ++r) {
    ASSERT_TRUE(a.append_blank());
    a.put(0, Value(static_cast<int>(r)));
  }
  eng.close("A");
  xbase::WorkArea& b = eng.open(path, "A", true);
  for (std::uint32_t r : {29000u, 15000u, 20000u, kLast}) {
    b.go_to(r);
    ASSERT_EQ(b.get(0).num(), r);
  }
  for (std::uint32_t r : {15001u, 19999u, 29999u}) {
    b.go_to(r);
    b.put(0, Value(-static_cast<int>(r)));
  }
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(b.append_blank());
    b.put(0, Value(100000 + i));
  }
  const auto want = [](std::uint32_t r) {
    if (r > kLast) return 100000.0 + (r - kLast);
    return r == 15001 || r == 19999 || r == 29999 ? -static_cast<double>(r) : static_cast<double>(r);
  };
  const std::uint32_t reads[] = {15000, 15001, 19999, 20000, 29999, kLast, kLast + 1, kLast + 3, 15002};
  for (std::uint32_t r : reads) {
    b.go_to(r);
    EXPECT_EQ(b.get(0).num(), want(r)) << r;
  }
  b.commit();
  for (std::uint32_t r : reads) EXPECT_EQ(read_outside(r), want(r)) << r;
}

}  // namespace
