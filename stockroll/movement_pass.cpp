// Movement pass over one store's se_movnf.
//
// The qualifying movement lines are copied into a temporary table indexed by
// product, direction and date, so that each store row of se_prdlj costs one
// seek and a walk over that product's lines.
#include "stockroll/movement_pass.h"

#include <array>
#include <cmath>
#include <exception>
#include <string>

#include "common/common.h"
#include "output/output.h"
#include "stockroll/change_check.h"
#include "stockroll/ka_lib11.h"
#include "stockroll/report_text.h"
#include "stockroll/tables.h"
#include "xbase/engine.h"

namespace stockroll {
namespace {

using xbase::engine;
using xbase::Value;

MemoryTableFault g_fault = MemoryTableFault::none;

const std::vector<std::string> kMovFields = {names::kProduct, names::kDirection, names::kQuantity,
                                             names::kDate,    names::kKind,      names::kCounterpart};

// The copy filter: entries and exits with a positive quantity, stock-taking
// lines always, other lines only with an order and an invoice number, never
// "C" lines nor deleted rows.
bool qualifies(const xbase::WorkArea& mov) {
  const std::string direction = mov.get(names::kDirection).text();
  if (direction.empty() || std::string_view("SE").find(direction) == std::string_view::npos) return false;
  if (!(mov.get(names::kQuantity).num() > 0)) return false;
  const std::string kind = mov.get(names::kKind).text();
  if (!begins(kind, "B") &&
      (begins(kind, "C") || !(mov.get(names::kOrder).num() > 0) || mov.get(names::kInvoice).num() == 0)) {
    return false;
  }
  return !mov.deleted();
}

// Copies the qualifying lines of the store's se_movnf (open under "se_movnf")
// into `dest`, opens it under "_mov" in place of se_movnf and indexes it.
void build_movement_table(std::string_view dest) {
  xbase::WorkArea& source = engine().select(names::kMovements);
  engine().copy_to(source, dest, [&source] { return qualifies(source); }, kMovFields);
  engine().close(names::kMovements);
  engine().open(dest, names::kMovAlias, false);
  engine().current()->create_tag(names::kMovTag, names::kMovKey);
  engine().current()->set_order(names::kMovTag);
}

// Builds "mem:_mov", or "tmp\_mov" on disk when that fails. True when the
// table lives on disk.
bool build_temporary(std::string_view store_dir) {
  try {
    if (g_fault == MemoryTableFault::before_copy) {
      throw xbase::Error(xbase::ErrorKind::Io, names::kMovMemory, "memory tables refused");
    }
    build_movement_table(names::kMovMemory);
    if (g_fault == MemoryTableFault::after_open) {
      throw xbase::Error(xbase::ErrorKind::Io, names::kMovMemory, "memory table lost");
    }
    return false;
  } catch (const std::exception&) {
    // Built on disk instead, without a message.
  }
  if (engine().find(names::kMovAlias) != nullptr) engine().close(names::kMovAlias);
  engine().drop_table(names::kMovMemory);
  const std::string disk = std::string(names::kMovDisk) + ".dbf";
  engine().drop_table(disk);
  // When the memory table was copied but could not be opened or indexed, the
  // store's se_movnf is no longer open: open it again for the copy.
  if (engine().find(names::kMovements) == nullptr) ABRA("0", store_dir, names::kMovements, names::kMovements);
  build_movement_table(disk);
  return true;
}

// Whether a stored value differs from a computed one once both are written
// with the field's decimals.
bool differ(const xbase::WorkArea& row, const char* field, double computed) {
  const int decimals = row.field(static_cast<std::size_t>(row.field_index(field))).decimals;
  const double scale = std::pow(10.0, decimals);
  return std::llround(row.get(field).num() * scale) != std::llround(computed * scale);
}

int decimals_of(const xbase::WorkArea& row, const char* field) {
  return row.field(static_cast<std::size_t>(row.field_index(field))).decimals;
}

double rounded(double v, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return static_cast<double>(std::llround(v * scale)) / scale;
}

// Balances of one product at one store.
struct Balances {
  double entries = 0, exits = 0, taking_entries = 0, taking_exits = 0, transfer_entries = 0, transfer_exits = 0;
  std::array<double, 5> bands{};
  xbase::Date first_entry, last_entry;
};

int age_band(xbase::Date today, xbase::Date moved) {
  if (moved.empty()) return 4;
  const long age = static_cast<long>(today.jdn) - moved.jdn;
  if (age <= 90) return 0;
  if (age <= 180) return 1;
  if (age <= 270) return 2;
  if (age <= 360) return 3;
  return 4;
}

// Walks the product's lines in `mov` from the found one. The first dated
// entry line of any kind seeds both entry dates; dated ordinary entries move
// them; an undated line moves neither.
Balances sum_product(xbase::WorkArea& mov, double code, int store, xbase::Date today) {
  Balances b;
  bool seeded = false;
  while (!mov.eof() && mov.get(names::kProduct).num() == code) {
    const std::string direction = mov.get(names::kDirection).text();
    const std::string kind = mov.get(names::kKind).text();
    const double quantity = mov.get(names::kQuantity).num();
    const xbase::Date date = mov.get(names::kDate).date();
    const bool exit = begins(direction, "S");
    if (!seeded && begins(direction, "E") && !date.empty()) {
      b.first_entry = b.last_entry = date;
      seeded = true;
    }
    const double counterpart = mov.get(names::kCounterpart).num();
    if (begins(kind, "B")) {
      (exit ? b.taking_exits : b.taking_entries) += quantity;
    } else if (begins(kind, "6") || (store == 1 && exit && counterpart >= 2 && counterpart <= 7)) {
      (exit ? b.transfer_exits : b.transfer_entries) += quantity;
    } else if (exit) {
      b.exits += quantity;
      b.bands[static_cast<std::size_t>(age_band(today, date))] += quantity;
    } else {
      b.entries += quantity;
      if (!date.empty()) {
        if (b.last_entry.empty() || date > b.last_entry) b.last_entry = date;
        if (b.first_entry.empty() || date < b.first_entry) b.first_entry = date;
      }
    }
    mov.skip();
  }
  return b;
}

// Writes one product row of se_prdlj (the current work area); true when its
// balances were rewritten.
bool write_product(xbase::WorkArea& row, const Balances& b, xbase::Timestamp stamp) {
  const xbase::Date stored_first = row.get(names::kFirstEntry).date();
  if (!b.first_entry.empty() && (stored_first.empty() || stored_first > b.first_entry)) {
    REGLOCK();
    row.put(names::kFirstEntry, Value(b.first_entry));
  }
  const xbase::Date stored_last = row.get(names::kLastEntry).date();
  if (!b.last_entry.empty() && (stored_last.empty() || stored_last < b.last_entry)) {
    REGLOCK();
    row.put(names::kLastEntry, Value(b.last_entry));
  }

  const std::array<double, 4> series = {b.bands[3], b.bands[2], b.bands[1], b.bands[0]};
  const std::string trend = CALCULAREGRESSAOLINEAR(series).slope > 0 ? "+" : "-";

  const int band_decimals = decimals_of(row, names::kBands[0]);
  double stored_bands = 0, computed_bands = 0;
  for (int i = 0; i < 4; ++i) {
    stored_bands += row.get(names::kBands[i]).num();
    computed_bands += rounded(b.bands[static_cast<std::size_t>(i)], band_decimals);
  }
  const bool changed = differ(row, names::kEntries, b.entries) || differ(row, names::kExits, b.exits) ||
                       differ(row, names::kTakingEntries, b.taking_entries) ||
                       differ(row, names::kTakingExits, b.taking_exits) ||
                       differ(row, names::kTransferEntries, b.transfer_entries) ||
                       differ(row, names::kTransferExits, b.transfer_exits) ||
                       rounded(stored_bands, band_decimals) != rounded(computed_bands, band_decimals);
  if (!changed) return false;
  REGLOCK();
  row.put(names::kStamp, Value(stamp));
  row.put(names::kEntries, Value(b.entries));
  row.put(names::kExits, Value(b.exits));
  row.put(names::kTakingEntries, Value(b.taking_entries));
  row.put(names::kTakingExits, Value(b.taking_exits));
  row.put(names::kTransferEntries, Value(b.transfer_entries));
  row.put(names::kTransferExits, Value(b.transfer_exits));
  for (int i = 0; i < 5; ++i) row.put(names::kBands[i], Value(b.bands[static_cast<std::size_t>(i)]));
  row.put(names::kTrend, Value(trend));
  return true;
}

}  // namespace

void set_memory_table_fault(MemoryTableFault fault) { g_fault = fault; }

void SINCRONIZAMOVIMENTOS(const RunValues& run, std::string_view store_dir) {
  engine().close_all();
  long updates = 0;
  const xbase::Timestamp stamp = timestamp_of(run.file_date, run.file_time);

  ABRA("0", store_dir, names::kMovements, names::kMovements);
  const bool opened = engine().current()->has_table();
  const double NRECCOUNT = engine().current()->rec_count();

  // A se_movnf held by another program is tried again by the next run.
  if (opened) {
    const bool on_disk = build_temporary(store_dir);
    xbase::WorkArea& mov = *engine().find(names::kMovAlias);

    ABRA("0", run.central, names::kBalances, names::kBalances);
    xbase::WorkArea& balances = *engine().current();
    if (!balances.has_table()) {
      throw xbase::Error(xbase::ErrorKind::SharingViolation,
                         run.central + names::kBalances + ".dbf",
                         "the balance table is held by another program");
    }
    for (balances.go_top(); !balances.eof(); balances.skip()) {
      if (balances.get(names::kStore).num() != run.store) continue;
      const double code = balances.get(names::kProduct).num();
      if (!mov.seek(Value(str(code, 6)))) continue;
      const Balances b = sum_product(mov, code, run.store, S_DATUAL());
      if (write_product(balances, b, stamp)) ++updates;
    }
    engine().close_all();
    if (!on_disk) engine().drop_table(names::kMovMemory);
  }
  engine().close_all();

  std::uint32_t log_row = run.log_row;
  GRAVADADOSDOULTIMOARQUIVOPROCESSADO("End", run.store, false, run.central, store_dir, names::kMovements,
                                      run.listing, log_row, NRECCOUNT, 0, updates, !opened);
}

}  // namespace stockroll
