// Entry of stockroll: for every registered store, the change checks of its
// se_prod and se_movnf and, when they changed, the stock and movement passes.
#include "stockroll/stockroll.h"

#include <algorithm>
#include <functional>

#include "common/common.h"
#include "common/inifiles.h"
#include "common/journal.h"
#include "common/run_date.h"
#include "output/output.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/paths.h"
#include "stockroll/change_check.h"
#include "stockroll/interrupted_work.h"
#include "stockroll/movement_pass.h"
#include "stockroll/report_text.h"
#include "stockroll/shared_open.h"
#include "stockroll/run_values.h"
#include "stockroll/stock_pass.h"
#include "stockroll/table_creation.h"
#include "stockroll/tables.h"
#include "xbase/engine.h"

namespace stockroll {
namespace {

using xbase::engine;
using xbase::Value;

// The name is appended directly, so `central` must already end in its separator: "c:\vovozi\"
// gives "c:\vovozi\ve_sync.dbf".
std::string registry_path(std::string_view central) { return std::string(central) + names::kRegistry + ".dbf"; }

}  // namespace

void ensure_registry(std::string_view central) {
  if (platform::exists(registry_path(central))) return;
  create_whole(registry_path(central),
               {
                   {names::kStore, 'I', 4, 0},
                   {names::kDirectory, 'C', 50, 0},
                   {names::kStamp, '@', 8, 0},
               },
               [&](xbase::WorkArea& registry) {
                 APPENDBLANK();
                 registry.put(names::kStore, Value(1));
                 // The path is cut to the 50 characters that the DIRETORIO field holds.
                 registry.put(names::kDirectory, Value(std::string(central.substr(0, 50))));
               });
}

std::vector<Store> read_store_list(std::string_view central, xbase::Timestamp start) {
  std::vector<Store> stores;
  xbase::WorkArea& registry = open_shared_or_fail(central, names::kRegistry, "the store registry");
  // The stamps are noted, and ended once the registry is closed.
  common::JournalUnit unit(names::kRowUnit);
  for (registry.go_top(); !registry.eof(); registry.skip()) {
    const int number = static_cast<int>(registry.get(names::kStore).num());
    const std::string directory = trim(registry.get(names::kDirectory).text());
    if (number <= 0 || directory.empty()) continue;
    // A later row with a number already listed is skipped before the stamping, so it keeps its old
    // stamp.
    if (std::any_of(stores.begin(), stores.end(), [&](const Store& s) { return s.number == number; })) continue;
    if (!(registry.get(names::kStamp).timestamp() == start)) {
      // The journal entry comes before the lock and the write, so that a run dying in between
      // leaves a note of which table to mend.
      unit.begin({{registry.path(), registry.rec_count()}});
      REGLOCK();
      registry.put(names::kStamp, Value(start));
    }
    stores.push_back(Store{number, AS_DIRECTORY(directory)});
  }
  engine().close(names::kRegistry);
  unit.end();
  return stores;
}

namespace {

// The change check of one table of the current store; a table that exists
// leaves its outcome in the run values, where its pass reads it.
bool check_table(RunValues& run, std::string_view table) {
  run.check.listing.clear();
  std::optional<TableCheck> check = HOUVEMUDANCANOARQUIVO(run.store, run.central, run.store_dir, table);
  if (!check) return false;
  run.check = std::move(*check);
  return run.check.changed;
}

}  // namespace

void MAIN() {
  RunValues run;
  run.start = timestamp_of(platform::now());
  SET_S_DATUAL(date_of(platform::now()));
  run.central = AS_DIRECTORY(XGETENV("SYNC_DIRETORIO_DA_CENTRAL", std::string("c:\\vovozi\\")).value_or(""));
  platform::console_line("r_doru=" + run.central);
  engine().set_exclusive_default(false);
  platform::console_line("");
  // This comes before the registry is looked for, as an interrupted creation may have left a
  // half-built table to remove first.
  finish_interrupted_work();

  // The local name hides the function of the same name, also inside its own initializer; the
  // qualified call is what reaches the pass.
  const std::function<void(std::string_view)> SINCRONIZASALDOATUAL = [&run](std::string_view dir) {
    stockroll::SINCRONIZASALDOATUAL(run, dir);
  };
  const std::function<void(std::string_view)> SINCRONIZAMOVIMENTOS = [&run](std::string_view dir) {
    stockroll::SINCRONIZAMOVIMENTOS(run, dir);
  };

  ensure_registry(run.central);
  // The whole list is read and the registry closed before the first store starts, which matters
  // because the stock pass closes all work areas.
  for (const Store& store : read_store_list(run.central, run.start)) {
    run.store = store.number;
    run.store_dir = store.directory;
    // Both checks write to the same run.check, so each pass must run right after its own check;
    // checking both tables first would hand the stock pass the outcome for se_movnf.
    if (check_table(run, names::kProducts)) SINCRONIZASALDOATUAL(run.store_dir);
    if (check_table(run, names::kMovements)) SINCRONIZAMOVIMENTOS(run.store_dir);
  }
  common::journal().close();
}

}  // namespace stockroll
