/*
 * Performs one run in a fixed order: directories and run date first, then recovery of interrupted
 * work, table replication, and purchases for each directory.
 */
#include "itemfeed/itemfeed.h"

#include <string>

#include "common/journal.h"
#include "common/local_time.h"
#include "common/run_date.h"
#include "itemfeed/interrupted_work.h"
#include "itemfeed/purchase.h"
#include "itemfeed/settings.h"
#include "itemfeed/table_replication.h"
#include "output/output.h"
#include "platform/clock.h"
#include "xbase/engine.h"

namespace itemfeed {

void MAIN() {
  const std::string live_dir = live_directory();
  const std::string sped_dir = sped_directory();
  // Digest tables are judged by this date, so it must be set before replication.
  SET_S_DATUAL(common::date_of(platform::now()));
  xbase::engine().set_exclusive_default(false);
  finish_interrupted_work();

  REPLICATABELAS();
  REPLICARTFS_E_COMPRASXML("Compras", std::nullopt, sped_dir);
  REPLICARTFS_E_COMPRASXML("Compras", std::nullopt, live_dir, true);
  MSGCGI(std::string(38, '_'));
  xbase::engine().close_all();
  common::journal().close();
}

}  // namespace itemfeed
