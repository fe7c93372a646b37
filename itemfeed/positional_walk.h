// The walk both replications make over a received table, one position after
// another: the record's digest is compared with the one stored for its
// position; a record that must be written is written inside the run's
// journal unit, committed at once and its new digest stored; the progress
// line follows every position.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/journal.h"
#include "itemfeed/digest_table.h"
#include "itemfeed/received_records.h"
#include "output/output.h"
#include "xbase/engine.h"

namespace itemfeed {

// Walks positions 1 to `total`. `also_write(position)` names positions
// written whatever their digest; `write(record, position)` writes one record
// into `dest` (the walk commits it).
template <typename AlsoWrite, typename Write>
void walk_by_position(ReceivedRecords& records, long total, xbase::WorkArea& dest, DigestTable& digests,
                      common::JournalUnit& unit, std::string_view mode, ProgressHolder& progress,
                      AlsoWrite also_write, Write write) {
  RecordChange change;
  for (long n = 1; n <= total; ++n) {
    const auto position = static_cast<std::uint32_t>(n);
    ReceivedRecords::Record& record = records.at(position);
    REGISTROFOIALTERADO(digests, position, record.md5, mode, change);
    if (change.write || also_write(position)) {
      if (!unit.begun()) unit.begin({{dest.path(), dest.rec_count()}});
      write(record, position);
      dest.commit();
      if (change.changed) digests.store(position, change.digest);
    }
    OPROGRESSCGI(progress, "Step", "", static_cast<double>(n), static_cast<double>(total));
  }
  OPROGRESSCGI(progress, "Close");
}

}  // namespace itemfeed
