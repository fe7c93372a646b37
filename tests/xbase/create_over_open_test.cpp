// Creating a table over one that is open elsewhere is refused before any of
// its files is touched: the records, memos and index of the open table stay.
#include <gtest/gtest.h>

#include <optional>

#include "support/cdx_integrity.h"
#include "support/child_role.h"
#include "support/temp_dir.h"
#include "xbase/engine.h"

namespace {

using xbase::Value;

// Holds the table (args[0]) open shared from the cue "ready" (args[1]) until
// the cue "done" (args[2]).
const testsupport::ChildRole kHolder("create_over_open.hold", [](const testsupport::RoleArgs& a) {
  xbase::engine().open(a[0], "HOLD", false);
  testsupport::signal_file(a[1]);
  return testsupport::wait_for_file(a[2]) ? 0 : 1;
});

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
    const std::string ready = tmp / "ready", done = tmp / "done";
    std::optional<testsupport::RoleProcess> holder;
    if (other_process) {
      holder.emplace("create_over_open.hold", testsupport::RoleArgs{path, ready, done});
      ASSERT_TRUE(testsupport::wait_for_file(ready));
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
      testsupport::signal_file(done);
      EXPECT_EQ(holder->wait(), 0);
    } else {
      eng.close("HOLD");
    }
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
