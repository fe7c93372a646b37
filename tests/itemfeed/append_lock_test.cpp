// A store application's append waits for the table's append lock, so an
// itemfeed append holds it only from the append to the record's first
// write: no other file is read, written, locked or synced in between.
#include <gtest/gtest.h>

#include "common/inifiles.h"
#include "common/journal.h"
#include "common/local_time.h"
#include "itemfeed/table_replication.h"
#include "itemfeed/tables.h"
#include "platform/clock.h"
#include "replication_scene.h"
#include "support/append_lock_watch.h"
#include "support/process_state.h"

namespace {

// The received balances add rows of this store, whose totals are recomputed
// from its movement lines, past the end of the live table.
TEST(ItemfeedAppendLock, StoreRowsAppendedAfterTheirRecompute) {
  scene::Store store;
  testsupport::ScopedEnv drive("DRIVE_ROOT", store.drive.c_str());
  testsupport::ScopedCwd cwd(store.work);
  testsupport::ScopedRunDate run_date{common::date_of(platform::now())};
  common::forget_settings();
  xbase::engine().set_exclusive_default(false);
  common::journal().open(store.root / "itemfeed.journal");
  testsupport::AppendLockWatch watch;
  {
    platform::ScopedFileSystem use(watch);
    scene::replicate_quietly("se_prdlj");
  }
  xbase::engine().close_all();
  common::journal().close();
  EXPECT_EQ(watch.intrusions("se_prdlj.dbf"), std::vector<std::string>{});
  EXPECT_EQ(scene::rows_of("\\vovozi\\se_prdlj.dbf").size(), 6u);
}

}  // namespace
