// Two processes share a table: keys written by one are found by the other's
// seeks (the index change counter makes it drop its cached pages).
#include <gtest/gtest.h>

#include <cerrno>

#include "support/cdx_integrity.h"
#include "support/child_role.h"
#include "support/forwarding_file_system.h"
#include "support/manifest.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"
#include "xbase/cdx_format.h"
#include "xbase/engine.h"

namespace {

// Appends 40 keyed records of the round (args[1]) to the table (args[0]).
const testsupport::ChildRole kAppender("cdx_shared.append", [](const testsupport::RoleArgs& a) {
  const int round = std::stoi(a[1]);
  xbase::WorkArea& c = xbase::engine().open(a[0], "CHILD", false);
  for (int i = 0; i < 40; ++i) {  // enough to split pages
    if (!c.append_blank()) break;
    c.put("PCOD", xbase::Value(777777 + round * 100 + i));
    c.put("NOME", xbase::Value("filho " + std::to_string(i)));
    c.commit();
  }
  xbase::engine().close("CHILD");
  return 0;
});

TEST(CdxShared, AnotherProcessesKeysAreSeen) {
  testsupport::TempDir tmp;
  testsupport::copy_fixture_table("engine", "tags", tmp.path());
  const std::string dbf = tmp / "tags.dbf";
  xbase::WorkArea& a = xbase::engine().open(dbf, "T", false);
  a.set_order("PCOD");
  ASSERT_FALSE(a.seek(xbase::Value(777777)));  // pages now cached
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(testsupport::RoleProcess("cdx_shared.append", {dbf, std::to_string(round)}).wait(), 0);
    ASSERT_TRUE(a.seek(xbase::Value(777777 + round * 100 + 39))) << "round " << round;
    EXPECT_EQ(a.get("NOME").text().substr(0, 8), "filho 39");
  }
  xbase::engine().close_all();
  EXPECT_EQ(testsupport::check_cdx_integrity(dbf), "");
}

// The real calls, except that the next lock of the index lock byte fails.
class FailingIndexLock : public testsupport::ForwardingFileSystem {
 public:
  int lock_range(int fd, platform::RangeLock kind, std::uint64_t off, std::uint64_t len, bool wait) override {
    if (armed && off == xbase::cdx::kLockOffset && kind != platform::RangeLock::Unlock) {
      armed = false;
      errno = EIO;
      return -1;
    }
    return real().lock_range(fd, kind, off, len, wait);
  }
  bool armed = true;
};

// A read whose index lock could not be taken leaves no lock scope behind:
// the next read takes the lock again and sees what another open wrote since.
TEST(CdxShared, AFailedIndexLockLeavesLaterReadsCurrent) {
  testsupport::TempDir tmp;
  testsupport::copy_fixture_table("engine", "tags", tmp.path());
  const std::string dbf = tmp / "tags.dbf";
  xbase::Engine& eng = xbase::engine();
  xbase::WorkArea& a = eng.open(dbf, "T", false);
  a.set_order("PCOD");
  ASSERT_FALSE(a.seek(xbase::Value(777777)));  // pages now cached
  {
    FailingIndexLock failing;
    platform::ScopedFileSystem installed(failing);
    EXPECT_THROW(a.seek(xbase::Value(777777)), platform::Error);
    EXPECT_FALSE(failing.armed);
  }
  xbase::WorkArea& b = eng.open(dbf, "OTHER", false);
  ASSERT_TRUE(b.append_blank());
  b.put("PCOD", xbase::Value(777777));
  b.commit();
  eng.close("OTHER");
  EXPECT_TRUE(a.seek(xbase::Value(777777)));
  eng.close_all();
}

}  // namespace
