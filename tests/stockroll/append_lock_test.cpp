// A store application's append waits for the table's append lock, so a
// stockroll append holds it only from the append to the record's first
// write: no other file is read, written, locked or synced in between.
#include <gtest/gtest.h>

#include <string>

#include "central_scene.h"
#include "common/inifiles.h"
#include "common/journal.h"
#include "platform/clock.h"
#include "stockroll/stockroll.h"
#include "support/append_lock_watch.h"
#include "support/process_state.h"

namespace {

using namespace scenario;

class StockrollAppendLock : public ::testing::TestWithParam<const char*> {};

TEST_P(StockrollAppendLock, HeldOnlyUntilTheRecordIsWritten) {
  testsupport::ScopedFixedNow now({2024, 6, 18, 8, 0, 5, 0});
  Central central;
  central.lay_out();
  // As the central's own store: its products are read shared, each from the file.
  make_table(central.root + "/central/ve_sync.dbf", kRegistryFields,
             {{{{"FLOJA", Value(1)}, {"DIRETORIO", Value("\\l02\\")}}}});
  central.stamp_store_tables();
  testsupport::ScopedEnv drive("DRIVE_ROOT", central.root.c_str());
  testsupport::ScopedCwd cwd(central.work);
  common::forget_settings();
  common::journal().open(central.dir / "stockroll.journal");
  testsupport::AppendLockWatch watch;
  {
    platform::ScopedFileSystem use(watch);
    testsupport::CaptureOutput quiet;
    stockroll::MAIN();
  }
  xbase::engine().close_all();
  common::journal().close();
  EXPECT_EQ(watch.intrusions(GetParam()), std::vector<std::string>{});
}

// The processing log's row (appended at each check) and the balances added
// by the stock pass.
INSTANTIATE_TEST_SUITE_P(Tables, StockrollAppendLock, ::testing::Values("sync_log.dbf", "se_prdlj.dbf"));

}  // namespace
