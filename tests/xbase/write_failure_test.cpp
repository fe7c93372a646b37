// A file that cannot grow (a full disk, a size limit) in the middle of record
// writes: the write that fails raises an error naming the file, and the table
// and its index stay in step, with every earlier write kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/error.h"
#include "platform/process.h"
#include "support/cdx_integrity.h"
#include "support/child_role.h"
#include "support/temp_dir.h"
#include "xbase/byte_order.h"
#include "xbase/engine.h"

namespace {

using xbase::Value;

// A 30-character key that shares little with its neighbours, so that the
// index pages fill and split.
std::string long_key(int r) {
  std::string k = "K" + std::to_string(1000 + r);
  unsigned h = static_cast<unsigned>(r) * 2654435761u;
  while (k.size() < 30) {
    h = h * 1103515245u + 12345u;
    k += static_cast<char>('A' + (h >> 16) % 26);
  }
  return k;
}

std::uint64_t file_size(const std::string& path) { return testsupport::read_file(path).size(); }

// What a child working under a file size limit ends with.
constexpr int kNothingFailed = 2, kRefused = 4, kNoLimit = 5;
constexpr const char* kNoLimitReason = "this system cannot limit the size of the files a process writes";

// The body of a child process whose files cannot grow past the limit
// (args[0]); `work` gets the other arguments. The exit code: 0 when the work
// failed with an error naming the table's files ("w."), 2 when nothing
// failed, 3 when the error names no file, 4 when the work was refused a lock
// or an append, 5 when the system has no such limit.
int under_size_limit(const testsupport::RoleArgs& a, const std::function<int(const testsupport::RoleArgs&)>& work) {
  if (!platform::limit_file_size(std::stoull(a[0]))) return kNoLimit;
  int rc = kNothingFailed;
  try {
    rc = work(testsupport::RoleArgs(a.begin() + 1, a.end()));
  } catch (const platform::Error& e) {
    rc = std::string(e.what()).find("w.") != std::string::npos ? 0 : 3;
  }
  xbase::engine().discard_all_pending();
  try {
    xbase::engine().close_all();
  } catch (...) {
  }
  return rc;
}

// Runs the role in a child process whose files cannot grow past `limit`
// bytes; gives its exit code.
int exit_code_under_size_limit(std::uint64_t limit, const std::string& role, testsupport::RoleArgs args) {
  args.insert(args.begin(), std::to_string(limit));
  return testsupport::RoleProcess(role, args).wait();
}

// Rewrites every record's key (args: table, exclusive, with memo, records).
const testsupport::ChildRole kRewrite("write_failure.rewrite", [](const testsupport::RoleArgs& args) {
  return under_size_limit(args, [](const testsupport::RoleArgs& a) {
    xbase::WorkArea& w = xbase::engine().open(a[0], "W", a[1] == "1");
    const bool with_memo = a[2] == "1";
    const auto records = static_cast<std::uint32_t>(std::stoul(a[3]));
    for (std::uint32_t r = 1; r <= records; ++r) {
      w.go_to(r);
      if (!w.lock_record()) return kRefused;
      w.put("CODE", Value(long_key(static_cast<int>(r))));
      if (with_memo) w.put("OBS", Value(std::string(40, 'm')));
      w.commit();
    }
    return kNothingFailed;
  });
});

// Appends keyed records to an exclusive table (args: table).
const testsupport::ChildRole kAppend("write_failure.append", [](const testsupport::RoleArgs& args) {
  return under_size_limit(args, [](const testsupport::RoleArgs& a) {
    xbase::WorkArea& w = xbase::engine().open(a[0], "W", true);
    for (int r = 1; r <= 5000; ++r) {
      if (!w.append_blank()) return kRefused;
      w.put("CODE", Value(long_key(r)));
    }
    xbase::engine().close_all();
    return kNothingFailed;
  });
});

struct FailureCase {
  const char* name;
  bool exclusive;
  bool with_memo;
};

class WriteFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(WriteFailure, IndexAndTableStayInStep) {
  const FailureCase c = GetParam();
  testsupport::TempDir tmp;
  xbase::Engine& eng = xbase::engine();
  const std::string path = tmp / "w.dbf";
  constexpr int kRecords = 300;
  eng.create_table(path, {{"CODE", 'C', 30, 0}, {"OBS", 'M', 10, 0}});
  {
    xbase::WorkArea& a = eng.open(path, "A", true);
    for (int r = 1; r <= kRecords; ++r) {
      ASSERT_TRUE(a.append_blank());
      a.put("CODE", Value("K" + std::to_string(1000 + r)));
    }
    a.create_tag("CODE", "CODE");
    eng.close("A");
  }
  const std::uint64_t limit = std::max({file_size(path), file_size(tmp / "w.cdx"), file_size(tmp / "w.fpt")});
  const int rc = exit_code_under_size_limit(
      limit, "write_failure.rewrite", {path, c.exclusive ? "1" : "0", c.with_memo ? "1" : "0", std::to_string(kRecords)});
  if (rc == kNoLimit) GTEST_SKIP() << kNoLimitReason;
  ASSERT_EQ(rc, 0) << "2: nothing failed, 3: the error names no file";
  EXPECT_EQ(testsupport::check_cdx_integrity(path), "");
  // Records written before the failure keep their new keys.
  xbase::WorkArea& a = eng.open(path, "A", false);
  a.set_order("CODE");
  EXPECT_TRUE(a.seek(Value(long_key(1))));
  EXPECT_EQ(a.recno(), 1u);
  if (c.with_memo) {
    EXPECT_EQ(a.get("OBS").text(), std::string(40, 'm'));
  }
  eng.close_all();
}

INSTANTIATE_TEST_SUITE_P(Modes, WriteFailure,
                         ::testing::Values(FailureCase{"shared", false, false},
                                           FailureCase{"exclusive", true, false},
                                           FailureCase{"shared_memo", false, true},
                                           FailureCase{"exclusive_memo", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Appends to an exclusive table until a file cannot grow: the records kept
// are exactly those appended before the failing one, each with its keys.
TEST(WriteFailureAppend, ExclusiveAppendsKeepEveryEarlierRecord) {
  struct Case {
    int pad;  // 0: the index is the first to be full, 200: the table
    bool indexed;
  };
  for (const Case c : {Case{0, true}, Case{200, true}, Case{200, false}}) {
    const int pad = c.pad;
    SCOPED_TRACE(std::to_string(pad) + (c.indexed ? " indexed" : " no index"));
    testsupport::TempDir tmp;
    xbase::Engine& eng = xbase::engine();
    const std::string path = tmp / "w.dbf";
    eng.create_table(path, {{"CODE", 'C', 30, 0}, {"PAD", 'C', pad ? pad : 1, 0}});
    {
      xbase::WorkArea& a = eng.open(path, "A", true);
      if (c.indexed) a.create_tag("CODE", "CODE");
      eng.close("A");
    }
    const std::uint64_t limit = std::max(file_size(path), c.indexed ? file_size(tmp / "w.cdx") : 0) + 20000;
    const int rc = exit_code_under_size_limit(limit, "write_failure.append", {path});
    if (rc == kNoLimit) GTEST_SKIP() << kNoLimitReason;
    ASSERT_EQ(rc, 0) << "2: nothing failed, 3: the error names no file";
    if (c.indexed) {
      EXPECT_EQ(testsupport::check_cdx_integrity(path), "");
    }
    xbase::WorkArea& a = eng.open(path, "A", true);
    EXPECT_GT(a.rec_count(), 50u);
    // The header counts the records the file holds, and nothing follows
    // them but the end mark.
    const std::string file = testsupport::read_file(path);
    const auto* head = reinterpret_cast<const std::uint8_t*>(file.data());
    EXPECT_EQ(xbase::get32(head + 4), a.rec_count());
    EXPECT_EQ(file.size(), xbase::get16(head + 8) + std::size_t{a.rec_count()} * xbase::get16(head + 10) + 1);
    for (std::uint32_t r = 1; r <= a.rec_count(); ++r) {
      a.go_to(r);
      // The record whose write failed may stay appended blank.
      if (r == a.rec_count() && a.get("CODE").text() == std::string(30, ' ')) break;
      ASSERT_EQ(a.get("CODE").text(), long_key(static_cast<int>(r))) << "record " << r << " of " << a.rec_count();
    }
    eng.close_all();
  }
}

}  // namespace
