// Start-up recovery of stockroll.
#include "stockroll/interrupted_work.h"

#include "common/journal_recovery.h"
#include "output/output.h"
#include "xbase/recovery.h"

namespace stockroll {

void finish_interrupted_work() {
  common::RecoverySteps steps;
  // The count comes from the journal unit's begin; the movement pass notes 0 there for the balance
  // table.
  steps.mend_table = [](const std::string& path, std::uint32_t records_before) {
    xbase::recover_table(path, records_before);
  };
  steps.log = [](const std::string& line) { MSGCGI(line); };
  // Both steps must be set before this call, which works through them.
  common::finish_interrupted_units(common::journal(), steps);
}

}  // namespace stockroll
