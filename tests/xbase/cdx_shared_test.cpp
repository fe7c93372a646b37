// Two processes share a table: keys written by one are found by the other's
// seeks (the index change counter makes it drop its cached pages).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "support/cdx_integrity.h"
#include "support/manifest.h"
#include "support/temp_dir.h"
#include "xbase/engine.h"

namespace {

TEST(CdxShared, AnotherProcessesKeysAreSeen) {
  testsupport::TempDir tmp;
  testsupport::copy_fixture_table("engine", "tags", tmp.path());
  const std::string dbf = tmp / "tags.dbf";
  xbase::WorkArea& a = xbase::engine().open(dbf, "T", false);
  a.set_order("PCOD");
  ASSERT_FALSE(a.seek(xbase::Value(777777)));  // pages now cached
  for (int round = 0; round < 3; ++round) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int rc = 1;
      try {
        xbase::WorkArea& c = xbase::engine().open(dbf, "CHILD", false);
        for (int i = 0; i < 40; ++i) {  // enough to split pages
          if (!c.append_blank()) break;
          c.put("PCOD", xbase::Value(777777 + round * 100 + i));
          c.put("NOME", xbase::Value("filho " + std::to_string(i)));
          c.commit();
        }
        xbase::engine().close("CHILD");
        rc = 0;
      } catch (...) {
      }
      _exit(rc);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(a.seek(xbase::Value(777777 + round * 100 + 39))) << "round " << round;
    EXPECT_EQ(a.get("NOME").text().substr(0, 8), "filho 39");
  }
  xbase::engine().close_all();
  EXPECT_EQ(testsupport::check_cdx_integrity(dbf), "");
}

}  // namespace
