// Record, append and whole-file locks between two work areas of one process
// and between two processes.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/file.h"
#include "support/child_role.h"
#include "support/temp_dir.h"
#include "xbase/engine.h"
#include "xbase/lock_scheme.h"

namespace {

using xbase::Value;

class LocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    eng.create_table(path, {{"N", 'N', 5, 0}});
    xbase::WorkArea& a = eng.open(path, "A", true);
    for (int i = 1; i <= 3; ++i) {
      ASSERT_TRUE(a.append_blank());
      a.put("N", Value(i));
    }
    eng.close("A");
  }
  void TearDown() override { eng.close_all(); }
  xbase::Engine& eng = xbase::engine();
  testsupport::TempDir tmp;
  std::string path = tmp / "l.dbf";
};

TEST_F(LocksTest, TwoAreasOfOneProcessConflict) {
  xbase::WorkArea& a = eng.open(path, "A", false);
  xbase::WorkArea& b = eng.open(path, "B", false);
  a.go_to(1);
  b.go_to(1);
  EXPECT_TRUE(a.lock_record());
  EXPECT_TRUE(a.lock_record());  // twice on the same record keeps it
  EXPECT_FALSE(b.lock_record());
  EXPECT_THROW(b.put("N", Value(9)), xbase::Error);  // unlocked write refused
  b.go_to(2);
  EXPECT_TRUE(b.lock_record());
  a.go_to(2);
  EXPECT_FALSE(a.lock_record());  // the refused request released record 1 too
  b.go_to(1);
  EXPECT_TRUE(b.lock_record());   // moving the lock released record 2
  a.go_to(2);
  EXPECT_TRUE(a.lock_record());
  a.put("N", Value(20));
  a.commit();  // written and unlocked
  b.go_to(2);
  EXPECT_TRUE(b.lock_record());
  EXPECT_EQ(b.get("N").num(), 20);  // the lock re-reads the record
}

TEST_F(LocksTest, ExclusiveOpenRefusedWhileSharedAndAreaNotCreated) {
  eng.open(path, "A", false);
  try {
    eng.open(path, "B", true);
    FAIL() << "exclusive open granted";
  } catch (const xbase::Error& e) {
    EXPECT_EQ(e.kind(), xbase::ErrorKind::SharingViolation);
  }
  EXPECT_EQ(eng.find("B"), nullptr);
}

TEST_F(LocksTest, SharedAppendLeavesNoEofMarkAndLocksTheNewRecord) {
  xbase::WorkArea& a = eng.open(path, "A", false);
  xbase::WorkArea& b = eng.open(path, "B", false);
  ASSERT_TRUE(a.append_blank());
  EXPECT_EQ(a.recno(), 4u);
  EXPECT_EQ(a.rec_count(), 4u);
  EXPECT_EQ(b.rec_count(), 3u);  // not in the file until written whole
  a.put("N", Value(4));
  a.go_to(4);  // written, still locked
  EXPECT_EQ(b.rec_count(), 4u);
  b.go_to(4);
  EXPECT_EQ(b.get("N").num(), 4);
  EXPECT_FALSE(b.lock_record());
  a.commit();
  eng.close_all();
  const std::string bytes = testsupport::read_file(path);
  EXPECT_NE(bytes.back(), '\x1a');
  EXPECT_EQ(static_cast<unsigned char>(bytes[4]), 4);  // header count
}

// An area appending while another area of the process holds the append lock
// for its unwritten record: that record is written first, then this one.
TEST_F(LocksTest, AppendsOfTwoAreasOfOneProcessTakeTurns) {
  xbase::WorkArea& a = eng.open(path, "A", false);
  xbase::WorkArea& b = eng.open(path, "B", false);
  ASSERT_TRUE(a.append_blank());
  a.put("N", Value(4));
  ASSERT_TRUE(b.append_blank());
  b.put("N", Value(5));
  EXPECT_EQ(a.recno(), 4u);
  EXPECT_EQ(b.recno(), 5u);
  b.commit();
  a.commit();
  EXPECT_EQ(b.rec_count(), 5u);
  b.go_to(4);
  EXPECT_EQ(b.get("N").num(), 4);
}

// Locks record 1 of the table (args[0]), gives the cue "ready" (args[1]) and
// holds the lock until the cue "go" (args[2]). Exit code 0 when it had the lock.
const testsupport::ChildRole kRecordHolder("locks.hold_record", [](const testsupport::RoleArgs& args) {
  int code = 1;
  try {
    xbase::WorkArea& c = xbase::engine().open(args[0], "C", false);
    c.go_to(1);
    if (c.lock_record()) code = 0;
  } catch (...) {
  }
  testsupport::signal_file(args[1]);
  if (!testsupport::wait_for_file(args[2])) code = 3;
  return code;
});

TEST_F(LocksTest, RecordLockConflictsWithAnotherProcess) {
  testsupport::RoleProcess child("locks.hold_record", {path, tmp / "ready", tmp / "go"});
  ASSERT_TRUE(testsupport::wait_for_file(tmp / "ready"));
  xbase::WorkArea& a = eng.open(path, "A", false);
  a.go_to(1);
  EXPECT_FALSE(a.lock_record());
  a.go_to(2);
  EXPECT_TRUE(a.lock_record());
  EXPECT_THROW(eng.open(path, "X", true), xbase::Error);
  testsupport::signal_file(tmp / "go");
  EXPECT_EQ(child.wait(), 0);
  a.go_to(1);
  EXPECT_TRUE(a.lock_record());  // released when the other process ended
}

// Takes the append lock of the table (args[0]) with raw calls, gives the cue
// (args[1]), and a moment later appends a record of its own before releasing.
const testsupport::ChildRole kAppendLockHolder("locks.hold_append_lock", [](const testsupport::RoleArgs& args) {
  platform::File f = platform::File::open_existing(args[0]);
  const auto al = xbase::lock_scheme::append_lock(false);
  f.lock_range(al.offset, al.length, true, true);
  testsupport::signal_file(args[1]);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Append a record of our own while holding the lock.
  std::string rec(6, ' ');
  rec[5] = '9';
  f.write_at(66 + 3 * 6, rec.data(), rec.size());  // over the end-of-file mark
  f.unlock_range(al.offset, al.length);
  return 0;
});

TEST_F(LocksTest, AppendWaitsForTheAppendLock) {
  testsupport::RoleProcess child("locks.hold_append_lock", {path, tmp / "locked"});
  ASSERT_TRUE(testsupport::wait_for_file(tmp / "locked"));
  xbase::WorkArea& a = eng.open(path, "A", false);
  ASSERT_TRUE(a.append_blank());  // blocks until the other process releases
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(a.recno(), 5u);  // after the other process's record
}

// The other process of the test below (args: first table, second table,
// cue "ready", cue "go").
const testsupport::ChildRole kOppositeAppender("locks.append_opposite", [](const testsupport::RoleArgs& args) {
  const testsupport::Deadline deadlock(std::chrono::seconds(20));  // a deadlock ends the child
  xbase::Engine& eng = xbase::engine();
  xbase::WorkArea& m = eng.open(args[1], "M", false);
  if (!m.append_blank()) return 1;
  m.put("N", Value(1));
  testsupport::signal_file(args[2]);
  if (!testsupport::wait_for_file(args[3])) return 2;
  xbase::WorkArea& l = eng.open(args[0], "L", false);
  if (!l.append_blank()) return 1;
  l.put("N", Value(2));
  eng.close_all();
  return 0;
});

// Two processes appending to two tables in opposite orders, each holding one
// table's append lock for its unwritten record when it asks for the other's:
// the one that has to wait writes its held record first, so neither waits
// for the other for ever.
TEST_F(LocksTest, AppendsToTwoTablesInOppositeOrdersDoNotDeadlock) {
  const std::string second = tmp / "m.dbf";
  eng.create_table(second, {{"N", 'N', 5, 0}});
  testsupport::RoleProcess child("locks.append_opposite", {path, second, tmp / "ready", tmp / "go"});
  const testsupport::Deadline deadlock(std::chrono::seconds(20));  // a deadlock ends the test
  ASSERT_TRUE(testsupport::wait_for_file(tmp / "ready"));
  xbase::WorkArea& l = eng.open(path, "L", false);
  ASSERT_TRUE(l.append_blank());
  l.put("N", Value(3));
  testsupport::signal_file(tmp / "go");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the child now waits for this table's append lock
  xbase::WorkArea& m = eng.open(second, "M", false);
  ASSERT_TRUE(m.append_blank());
  m.put("N", Value(4));
  eng.close_all();
  EXPECT_EQ(child.wait(), 0);
  xbase::WorkArea& check_l = eng.open(path, "L", false);
  xbase::WorkArea& check_m = eng.open(second, "M", false);
  EXPECT_EQ(check_l.rec_count(), 5u);
  EXPECT_EQ(check_m.rec_count(), 2u);
}

}  // namespace
