// What one purchase-replication call holds from phase to phase, and the three
// phases: selection of the store's new invoices, capture of the central rows
// that belong to them, and confirmation into the destination directory.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/field_position.h"
#include "common/journal.h"
#include "itemfeed/purchase_keys.h"
#include "output/output.h"
#include "xbase/engine.h"

namespace purchase {

struct Call {
  std::string source_dir;       // the central's purchase tables
  std::string dest_dir;         // the directory that receives the invoices
  bool orders_without_key = false;
  double store = 0;             // this store's number
  bool price_setting = false;   // also set cost and prices from the items
  bool previous_hide_deleted = false;

  // The selected invoices (orders, invoice numbers, central supplier codes).
  NumberSet orders, invoices, suppliers;
  long selected = 0;            // rows of the temporary invoice table
  long captured_lines = 0;      // rows of the temporary movement table

  ProgressHolder progress;
  // The journal entries of the invoices written, ended once the
  // destination's tables are closed (and so synced).
  std::vector<common::JournalUnit> units;
  // The stock values the call's writes left on the destination's products
  // (by record number), each list led by the stock before them.
  std::map<std::uint32_t, std::vector<double>> stock_values;

  // The store number as the messages show it.
  std::string store_label() const { return number_label(store, 4); }
};

// Fills the temporary invoice table and the three sets; closes every table.
void select_invoices(Call& call);

// Copies the central's lines, products, payables and suppliers of the
// selected invoices into the temporary tables.
void capture_central_rows(Call& call);

// Writes each selected invoice that the destination lacks, then the closing
// console line; closes every table.
void confirm_invoices(Call& call);

// Drops the temporary tables and restores the hide-deleted switch.
void end_call(const Call& call);

// Positions of the fields that a step reads or writes.
using common::field_position;

}  // namespace purchase
