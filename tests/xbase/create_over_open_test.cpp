// Creating a table over one that is open elsewhere is refused before any of
// its files is touched: the records, memos and index of the open table stay.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "support/cdx_integrity.h"
#include "support/temp_dir.h"
#include "xbase/engine.h"

namespace {

using xbase::Value;

TEST(CreateOverOpen, RefusedWhileAnotherOpenHoldsTheTable) {
  testsupport::TempDir tmp;
  xbase::Engine& eng = xbase::engine();
  const std::string path = tmp / "held.dbf";
  eng.create_table(path, {{"CODE", 'C', 8, 0}, {"OBS", 'M', 10, 0}});
  {
    xbase::WorkArea& a = eng.open(path, "A", true);
    for (int i = 0; i < 5; ++i) {
      ASSERT_TRUE(a.append_blank());
      a.put("CODE", Value("C" + std::to_string(i)));
      a.put("OBS", Value("memo " + std::to_string(i)));
    }
    a.create_tag("CODE", "CODE");
    eng.close("A");
  }
  const std::string dbf = testsupport::read_file(path), fpt = testsupport::read_file(tmp / "held.fpt"),
                    cdx = testsupport::read_file(tmp / "held.cdx");
  for (bool other_process : {false, true}) {
    SCOPED_TRACE(other_process ? "another process" : "another work area");
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t pid = -1;
    if (other_process) {
      pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        xbase::engine().open(path, "HOLD", false);
        char c = 'r';
        if (write(ready[1], &c, 1) != 1 || read(done[0], &c, 1) != 1) _exit(1);
        _exit(0);
      }
      char c;
      ASSERT_EQ(read(ready[0], &c, 1), 1);
    } else {
      eng.open(path, "HOLD", false);
    }
    try {
      eng.create_table(path, {{"OTHER", 'N', 3, 0}});
      ADD_FAILURE() << "created over an open table";
    } catch (const xbase::Error& e) {
      EXPECT_EQ(e.kind(), xbase::ErrorKind::SharingViolation);
      EXPECT_NE(std::string(e.what()).find("held"), std::string::npos) << e.what();
    }
    if (other_process) {
      char c = 'd';
      ASSERT_EQ(write(done[1], &c, 1), 1);
      int status = 0;
      waitpid(pid, &status, 0);
    } else {
      eng.close("HOLD");
    }
    for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
    EXPECT_EQ(testsupport::read_file(path), dbf);
    EXPECT_EQ(testsupport::read_file(tmp / "held.fpt"), fpt);
    EXPECT_EQ(testsupport::read_file(tmp / "held.cdx"), cdx);
  }
  // Once nobody holds it, it is replaced.
  eng.create_table(path, {{"OTHER", 'N', 3, 0}});
  xbase::WorkArea& a = eng.open(path, "A", true);
  EXPECT_EQ(a.rec_count(), 0u);
  EXPECT_EQ(a.field(0).name, "OTHER");
  EXPECT_FALSE(a.has_tag("CODE"));
  eng.close_all();
}

}  // namespace
