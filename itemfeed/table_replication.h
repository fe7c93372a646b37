// Table replication: the eleven tables the central sends into "ftp\rec\" are
// brought into the store's live and SPED data directories. A table whose file
// still matches its change stamp is skipped; se_prod is merged by product
// code, every other table is mirrored by record position, writing only the
// records whose digest changed since they were last written there that day.
#pragma once

#include <string>
#include <string_view>

#include "common/journal.h"
#include "itemfeed/product_merge.h"

namespace itemfeed {

// The kind of the journal entries of table synchronisations.
inline constexpr std::string_view SYNC_UNIT = "sync";

// What every synchronisation of one run shares.
struct ReplicationRun {
  std::string mode = "so_atualizacoes";  // any other mode writes every record
  bool central_prices = true;
  std::string live_dir;
  std::string sped_dir;
  double store = 0;  // NLOJA
  // The journal entry of the whole stage, when there is one: begun at the
  // stage's first write, it names every destination table and mark, so the
  // journal is synced once a run. Without it, each synchronisation notes
  // its own.
  common::JournalUnit* stage = nullptr;
};

// The journal entry of a whole stage of table replication: every
// destination table it may write, and as marks every record-digest table
// and change stamp, so that after a crash every table is mended and
// synchronised again in full.
common::JournalUnit stage_unit(const ReplicationRun& run);

// Whether table replication writes into the live directory: not when it is
// the central's own ("\CENTRAL\" at its start, in upper case).
bool live_copies_wanted(std::string_view live_dir);

// The whole stage. Reads its settings first; an absent store number ends the
// run before any table is touched.
void REPLICATABELAS(std::string_view mode = "so_atualizacoes");

// One received table: the change test, then the synchronisations into the
// live and SPED directories inside one error trap. An error is logged as
// "erro sincronizando <table> em <directory>: <description>"; the table's
// stamp is written only when every synchronisation finished, so a failed
// table is tried again at the next run.
void BREPLICATABELA(const ReplicationRun& run, std::string_view receive_dir,
                    std::string_view table);

// One received table into one destination directory.
void BSYNCFILE(const ReplicationRun& run, std::string_view dest_dir, std::string_view table);

// The positional copy of a received table (open as `_new`) onto the
// destination (open as `_old`, `dest_count` rows when opened).
// The journal entry `unit` is begun before the first write.
void copy_by_position(const ReplicationRun& run, DigestTable& digests, common::JournalUnit& unit,
                      std::string_view dest_dir, std::string_view table, long dest_count, SyncCounts& counts);

}  // namespace itemfeed
