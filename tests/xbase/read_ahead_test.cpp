// Walks in record order read records in blocks; what they show must still
// follow writes of other work areas, locks and other programs' appends.
#include <gtest/gtest.h>

#include <cstdio>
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

  // Another program's write: record `recno` (count+1 appends) gets `n`.
  void write_outside(std::uint32_t recno, int n) {
    platform::File f = platform::File::open_existing(path);
    std::uint8_t head[12];
    f.read_at(0, head, sizeof head);
    const std::uint32_t header = head[8] | head[9] << 8, length = head[10] | head[11] << 8;
    char rec[16];
    std::snprintf(rec, sizeof rec, " %6d", n);
    f.write_at(header + std::uint64_t{recno - 1} * length, rec, length);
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

}  // namespace
