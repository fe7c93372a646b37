// Movement pass over one store's se_movnf.
//
// The qualifying movement lines are gathered in the order of product,
// direction and date, so that each store row of se_prdlj costs one lookup and
// a walk over that product's lines.
#include "stockroll/movement_pass.h"

#include <array>
#include <exception>
#include <memory>
#include <span>
#include <string>

#include "common/business_tables.h"
#include "common/common.h"
#include "common/journal.h"
#include "common/run_date.h"
#include "output/output.h"
#include "stockroll/change_check.h"
#include "stockroll/fields.h"
#include "stockroll/ka_lib11.h"
#include "stockroll/movement_lines.h"
#include "stockroll/report_text.h"
#include "stockroll/shared_open.h"
#include "stockroll/tables.h"
#include "xbase/engine.h"

namespace stockroll {
namespace {

using xbase::engine;
using xbase::Value;

MemoryTableFault g_fault = MemoryTableFault::none;
std::size_t g_lines_bound = kMemoryLinesBound;

// Builds the movement lines in memory, or in "tmp\_mov" on disk when that
// fails or they would take more than their bound; the table on disk stays
// until a later pass needs it again.
std::unique_ptr<MovementLines> build_lines(std::string_view store_dir) {
  try {
    if (g_fault == MemoryTableFault::before_copy) {
      throw xbase::Error(xbase::ErrorKind::Io, names::kMovMemory, "memory tables refused");
    }
    std::unique_ptr<MovementLines> lines = lines_in_memory(g_lines_bound);
    if (g_fault == MemoryTableFault::after_open) {
      throw xbase::Error(xbase::ErrorKind::Io, names::kMovMemory, "memory table lost");
    }
    return lines;
  } catch (const std::exception&) {
    // Built on disk instead, without a message.
  }
  if (engine().find(names::kMovAlias) != nullptr) engine().close(names::kMovAlias);
  const std::string disk = std::string(names::kMovDisk) + ".dbf";
  engine().drop_table(disk);
  // When the memory copy failed after the store's se_movnf was closed, open
  // it again for the copy.
  if (engine().find(names::kMovements) == nullptr) ABRA("0", store_dir, names::kMovements, names::kMovements);
  return lines_on_disk(disk);
}

// Fields of se_prdlj that the pass reads and writes; the six sums (entries,
// exits, stock-taking entries and exits, transfer entries and exits) and the
// bands are compared with the stored values at the fields' decimals.
struct BalanceFields {
  std::size_t store, product, first_entry, last_entry, stamp, trend;
  std::array<NumberField, 6> sums;
  std::array<NumberField, 5> bands;
  explicit BalanceFields(const xbase::WorkArea& a)
      : store(field_position(a, tables::prdlj::FLOJA)),
        product(field_position(a, tables::prdlj::PCOD)),
        first_entry(field_position(a, tables::prdlj::PDATACAD)),
        last_entry(field_position(a, tables::prdlj::PDATACOMP)),
        stamp(field_position(a, tables::prdlj::FDATAREF)),
        trend(field_position(a, tables::prdlj::TENDENCIA)),
        sums{NumberField(a, tables::prdlj::SE),    NumberField(a, tables::prdlj::SS),
             NumberField(a, tables::prdlj::SEBAL), NumberField(a, tables::prdlj::SSBAL),
             NumberField(a, tables::prdlj::SETF),  NumberField(a, tables::prdlj::SSTF)} {
    for (std::size_t i = 0; i < bands.size(); ++i) bands[i] = NumberField(a, tables::prdlj::SST[i]);
  }
};

// Balances of one product at one store; the sums in the order of
// BalanceFields::sums.
struct Balances {
  enum { entries, exits, taking_entries, taking_exits, transfer_entries, transfer_exits };
  std::array<double, 6> sums{};
  std::array<double, 5> bands{};
  xbase::Date first_entry, last_entry;
};

std::size_t age_band(xbase::Date today, xbase::Date moved) {
  if (moved.empty()) return 4;
  const long age = static_cast<long>(today.jdn) - moved.jdn;
  if (age <= 90) return 0;
  if (age <= 180) return 1;
  if (age <= 270) return 2;
  if (age <= 360) return 3;
  return 4;
}

// At the central, exits to the codes 2 to 7 go to other stores.
bool transfer_counterpart(double code) { return code >= 2 && code <= 7; }

// Sums the product's lines. The first dated entry line of any kind seeds
// both entry dates; dated ordinary entries move them; an undated line moves
// neither.
Balances sum_product(std::span<const MovementLine> lines, int store, xbase::Date today) {
  Balances b;
  bool seeded = false;
  for (const MovementLine& line : lines) {
    if (!seeded && line.entry && !line.date.empty()) {
      b.first_entry = b.last_entry = line.date;
      seeded = true;
    }
    if (line.kind == 'B') {
      b.sums[line.exit ? Balances::taking_exits : Balances::taking_entries] += line.quantity;
    } else if (line.kind == '6' || (store == 1 && line.exit && transfer_counterpart(line.counterpart))) {
      b.sums[line.exit ? Balances::transfer_exits : Balances::transfer_entries] += line.quantity;
    } else if (line.exit) {
      b.sums[Balances::exits] += line.quantity;
      b.bands[age_band(today, line.date)] += line.quantity;
    } else {
      b.sums[Balances::entries] += line.quantity;
      if (!line.date.empty()) {
        if (b.last_entry.empty() || line.date > b.last_entry) b.last_entry = line.date;
        if (b.first_entry.empty() || line.date < b.first_entry) b.first_entry = line.date;
      }
    }
  }
  return b;
}

// Whether the stored sums or the stored total of bands 1 to 4 differ from
// the computed ones.
bool balances_differ(const xbase::WorkArea& row, const BalanceFields& f, const Balances& b) {
  for (std::size_t i = 0; i < f.sums.size(); ++i) {
    if (f.sums[i].differs(row, b.sums[i])) return true;
  }
  const NumberField& band = f.bands[0];
  long long stored = 0, computed = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    stored += band.units(row.get(f.bands[i].position).num());
    computed += band.units(b.bands[i]);
  }
  return stored != computed;
}

// Writes one product row of se_prdlj (the current work area); true when its
// balances were rewritten. The entry dates move on their own, the balances
// only when they differ; the row is locked once, before the first write.
bool write_product(xbase::WorkArea& row, const BalanceFields& f, const Balances& b, xbase::Timestamp stamp,
                   common::JournalUnit& unit) {
  const xbase::Date stored_first = row.get(f.first_entry).date();
  const bool move_first = !b.first_entry.empty() && (stored_first.empty() || stored_first > b.first_entry);
  const xbase::Date stored_last = row.get(f.last_entry).date();
  const bool move_last = !b.last_entry.empty() && (stored_last.empty() || stored_last < b.last_entry);
  const bool changed = balances_differ(row, f, b);
  if (!move_first && !move_last && !changed) return false;

  if (!unit.begun()) unit.begin({{row.path(), row.rec_count()}});
  REGLOCK();
  if (move_first) row.put(f.first_entry, Value(b.first_entry));
  if (move_last) row.put(f.last_entry, Value(b.last_entry));
  if (!changed) return false;

  // The trend: the slope of the exits by age, oldest first.
  const std::array<double, 4> series = {b.bands[3], b.bands[2], b.bands[1], b.bands[0]};
  const char* trend = CALCULAREGRESSAOLINEAR(series).slope > 0 ? "+" : "-";
  row.put(f.stamp, Value(stamp));
  for (std::size_t i = 0; i < f.sums.size(); ++i) row.put(f.sums[i].position, Value(b.sums[i]));
  for (std::size_t i = 0; i < f.bands.size(); ++i) row.put(f.bands[i].position, Value(b.bands[i]));
  row.put(f.trend, Value(trend));
  return true;
}

}  // namespace

void set_memory_table_fault(MemoryTableFault fault) { g_fault = fault; }
void set_memory_lines_bound(std::size_t bytes) { g_lines_bound = bytes == 0 ? kMemoryLinesBound : bytes; }

void SINCRONIZAMOVIMENTOS(const RunValues& run, std::string_view store_dir) {
  engine().close_all();
  long updates = 0;
  const xbase::Timestamp stamp = timestamp_of(run.check.file_date, run.check.file_time);

  ABRA("0", store_dir, names::kMovements, names::kMovements);
  const bool opened = engine().current()->has_table();
  const double NRECCOUNT = engine().current()->rec_count();
  // Should the run die before the balances are synced, the next one mends
  // them and checks the store's movements again.
  common::JournalUnit unit(names::kPassUnit, {processing_file_path(store_dir, names::kMovements)});

  // A se_movnf held by another program is tried again by the next run.
  if (opened) {
    // Noted before the movement lines are built: a sync of the journal
    // after that would also push their temporary table to the disk.
    unit.begin({{std::string(run.central) + names::kBalances + ".dbf", 0}});
    const std::unique_ptr<MovementLines> lines = build_lines(store_dir);

    xbase::WorkArea& balances = open_shared_or_fail(run.central, names::kBalances, "the balance table");
    const BalanceFields fields(balances);
    const xbase::Date today = S_DATUAL();
    for (balances.go_top(); !balances.eof(); balances.skip()) {
      if (balances.get(fields.store).num() != run.store) continue;
      const double code = balances.get(fields.product).num();
      const auto product_lines = lines->product(code);
      if (!product_lines) continue;
      if (write_product(balances, fields, sum_product(*product_lines, run.store, today), stamp, unit)) ++updates;
    }
  }
  engine().close_all();
  unit.end();

  const PassCounts counts{NRECCOUNT, 0, static_cast<double>(updates), !opened};
  GRAVADADOSDOULTIMOARQUIVOPROCESSADO(BookkeepingStep::End, {run.store, run.central, store_dir, names::kMovements},
                                      run.check, counts);
}

}  // namespace stockroll
