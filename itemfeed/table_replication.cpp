#include "itemfeed/table_replication.h"

#include "common/business_tables.h"
#include "common/common.h"
#include "common/journal.h"
#include "common/local_time.h"
#include "itemfeed/busy_marker.h"
#include "itemfeed/change_stamp.h"
#include "itemfeed/digest_table.h"
#include "itemfeed/positional_walk.h"
#include "itemfeed/received_records.h"
#include "itemfeed/record_values.h"
#include "itemfeed/settings.h"
#include "itemfeed/store_balances.h"
#include "itemfeed/sync_summary.h"
#include "itemfeed/tables.h"
#include "output/output.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "xbase/engine.h"

namespace itemfeed {
namespace {

// The run's clock, date included, so that an elapsed time across midnight
// stays right.
xbase::Timestamp clock_now() { return common::timestamp_of(platform::now()); }

// After an error: the row being written is dropped, the tables are closed
// (the digests of the rows committed so far reach their table). True when
// they closed without error.
bool abandon_synchronisation() {
  auto& engine = xbase::engine();
  for (std::string_view alias : {"_old", "se_prod"}) {
    if (xbase::WorkArea* area = engine.find(alias)) {
      try {
        area->discard_pending();
      } catch (const std::exception&) {
      }
    }
  }
  try {
    engine.close_all();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Opens the destination and the received table and writes the changed rows.
void synchronise(const ReplicationRun& run, DigestTable& digests, common::JournalUnit& unit,
                 std::string_view dest_dir, std::string_view table, SyncCounts& counts, xbase::Timestamp& start) {
  auto& engine = xbase::engine();
  if (table == "se_prod") {
    ABRA("0", dest_dir, "se_prod", "se_prod", "seip_c", "pcod", true);
    start = clock_now();
    ABRA("EXCLUSIVE", RECEIVE_DIR, "se_prod", "_prod", {}, {}, true);
    SYNCSEPROD(digests, unit, dest_dir, run.mode, run.central_prices, counts, run.store);
  } else {
    const std::string dest_table(destination_table(table));
    ABRA("0", dest_dir, dest_table, "_old", {}, {}, true);
    const long dest_count = engine.select("_old").rec_count();
    start = clock_now();
    if (table == "se_prdlj") ABRA("0NOIDX", dest_dir, "se_movnf", "se_movnf", "seim_c", "pcod", true);
    ABRA("EXCLUSIVE", RECEIVE_DIR, table, "_new", {}, {}, true);
    copy_by_position(run, digests, unit, dest_dir, table, dest_count, counts);
  }
}

}  // namespace

bool live_copies_wanted(std::string_view live_dir) { return !live_dir.starts_with("\\CENTRAL\\"); }

common::JournalUnit stage_unit(const ReplicationRun& run) {
  std::vector<std::string> marks;
  std::vector<common::JournalTable> tables;
  for (std::string_view table : RECEIVED_TABLES) {
    marks.push_back(std::string(RECEIVE_DIR) + std::string(table) + ".sync");
    std::vector<std::string> dirs;
    if (live_copies_wanted(run.live_dir)) dirs.push_back(run.live_dir);
    if (table != "se_prdlj") dirs.push_back(run.sped_dir);
    for (const std::string& dir : dirs) {
      marks.push_back(digest_table_path(dir, destination_table(table)));
      tables.push_back({dir + std::string(destination_table(table)) + ".dbf", 0});
    }
  }
  // The balances' recompute may add its tag to the live movement table.
  if (live_copies_wanted(run.live_dir)) tables.push_back({run.live_dir + "se_movnf.dbf", 0});
  return common::JournalUnit(std::string(SYNC_UNIT), std::move(marks), std::move(tables));
}

void REPLICATABELAS(std::string_view mode) {
  ReplicationRun run;
  run.central_prices = central_price_flag();
  run.live_dir = live_directory();
  run.sped_dir = sped_directory();
  run.mode = std::string(mode);
  run.store = store_number();
  common::JournalUnit stage = stage_unit(run);
  run.stage = &stage;
  for (std::string_view table : RECEIVED_TABLES) BREPLICATABELA(run, RECEIVE_DIR, table);
  // Every table was closed, and so synced, after its synchronisation.
  stage.end();
}

void BREPLICATABELA(const ReplicationRun& run, std::string_view receive_dir,
                    std::string_view table) {
  const std::string path = std::string(receive_dir) + std::string(table);
  // Until a destination is taken up, an error (a table file whose name two
  // files match) is reported against the receive directory.
  std::string dest_dir(receive_dir);
  TableChange change;
  try {
    change = examine_table(path);
    if (!change.changed) {
      MSGCGI("sem mudancas em " + path);
      return;
    }
    if (live_copies_wanted(run.live_dir)) {
      dest_dir = run.live_dir;
      BSYNCFILE(run, dest_dir, table);
    }
    if (table != "se_prdlj") {
      dest_dir = run.sped_dir;
      BSYNCFILE(run, dest_dir, table);
    }
  } catch (const std::exception& e) {
    abandon_synchronisation();
    MSGCGI("erro sincronizando " + std::string(table) + " em " + dest_dir + ": " + e.what());
    return;
  }
  write_stamp(path, change);
}

void BSYNCFILE(const ReplicationRun& run, std::string_view dest_dir, std::string_view table) {
  auto& engine = xbase::engine();
  const std::string dest_table(destination_table(table));
  SyncCounts counts;
  engine.close_all();
  if (!platform::exists(std::string(dest_dir) + dest_table + ".dbf")) {
    MSGCGI("nao encontrou tabela " + std::string(dest_dir) + dest_table);
    return;
  }
  write_busy_marker(table);
  DigestTable digests = BABRADBMD5(dest_dir, dest_table);
  // Should the run die before the tables are synced, the next one mends the
  // destination and forgets the day's digests and the stamp of the table.
  common::JournalUnit own(std::string(SYNC_UNIT),
                          {digest_table_path(dest_dir, dest_table), std::string(RECEIVE_DIR) + std::string(table) + ".sync"});
  common::JournalUnit& unit = run.stage != nullptr ? *run.stage : own;
  // Noted before the tables are opened: an open may add a missing tag to an
  // index file.
  std::vector<common::JournalTable> opened = {{std::string(dest_dir) + dest_table + ".dbf", 0}};
  if (table == "se_prdlj") opened.push_back({std::string(dest_dir) + "se_movnf.dbf", 0});
  unit.begin(std::move(opened));

  xbase::Timestamp start;
  try {
    synchronise(run, digests, unit, dest_dir, table, counts, start);
  } catch (const std::exception& e) {
    // The rows committed so far and their digests stand when the tables
    // closed whole; otherwise the next start checks the destination.
    if (!abandon_synchronisation() || !common::leaves_tables_whole(e)) unit.keep();
    own.end();
    throw;
  }

  engine.close_all();
  own.end();
  erase_busy_marker(table);
  MSGCGI(summary_line(counts, common::seconds_between(start, clock_now())));
}

void copy_by_position(const ReplicationRun& run, DigestTable& digests, common::JournalUnit& unit,
                      std::string_view dest_dir, std::string_view table, long dest_count, SyncCounts& counts) {
  auto& engine = xbase::engine();
  xbase::WorkArea& received = engine.select("_new");
  xbase::WorkArea& dest = *engine.find("_old");
  const RecordLayout layout = RecordLayout::of(received);
  const RecordWriter writer(layout, dest);
  ReceivedRecords records(received, layout);
  const bool store_rows = table == "se_prdlj" && run.store > 1;
  StoreMovements movements;

  ProgressHolder progress;
  OPROGRESSCGI(progress, "Create",
               "Atualizando " + std::string(dest_dir) + std::string(destination_table(table)) + "... ");
  counts.total = received.rec_count();
  engine.select(dest);
  // A position the destination does not reach is always written, so that
  // rows keep matching by position whatever digests were stored for it.
  const auto beyond = [dest_count](std::uint32_t n) { return static_cast<long>(n) > dest_count; };
  // A received row goes to the destination row of its position.
  const auto copy_row = [&](ReceivedRecords::Record& record, std::uint32_t n) {
    RecordValues& row = record.values;
    // Before the row is appended or locked: the append lock, which the
    // store applications wait for, is held only until the record's write.
    if (store_rows && row.at(tables::prdlj::FLOJA).num() == run.store) RECALCULALINHADALOJA(movements, row);
    const bool append = beyond(n);
    if (append) {
      APPENDBLANK(true);
      ++counts.added;
    } else {
      dest.go_to(n);
      REGLOCK();
      ++counts.updated;
    }
    if (record.deleted) {
      dest.delete_record();
    } else {
      dest.recall();
    }
    writer.write(row, dest);
    if (append) dest.commit();
  };
  walk_by_position(records, counts.total, dest, digests, unit, run.mode, progress, beyond, copy_row);

  // Rows beyond the received table's length are deleted; their digests are
  // blanked so that the position is written again when the table grows back.
  for (long pos = counts.total + 1; pos <= dest_count; ++pos) {
    if (!unit.begun()) unit.begin({{dest.path(), dest.rec_count()}});
    dest.go_to(static_cast<std::uint32_t>(pos));
    REGLOCK();
    dest.delete_record();
    digests.blank(static_cast<std::uint32_t>(pos));
  }
}

}  // namespace itemfeed
