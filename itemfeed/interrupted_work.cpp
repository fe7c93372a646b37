// Start-up recovery of itemfeed.
#include "itemfeed/interrupted_work.h"

#include "common/journal_recovery.h"
#include "itemfeed/purchase_undo.h"
#include "output/output.h"
#include "xbase/recovery.h"

namespace itemfeed {

// Supplies the steps that the shared journal recovery calls back: mending a table, undoing a
// purchase invoice and logging a line. Call it before replication opens its tables.
void finish_interrupted_work() {
  common::RecoverySteps steps;
  steps.mend_table = [](const std::string& path, std::uint32_t records_before) {
    xbase::recover_table(path, records_before);
  };
  steps.undo = purchase::undo_interrupted_invoice;
  steps.log = [](const std::string& line) { MSGCGI(line); };
  common::finish_interrupted_units(common::journal(), steps);
}

}  // namespace itemfeed
