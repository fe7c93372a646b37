// What it takes to undo a purchase invoice that a killed or powered-off run
// left half-written: noted in the invoice's journal entry before its first
// write, and applied at the next start. The rows the invoice appends are
// known by the fields that tell them from other rows (their record numbers
// are not known before they are appended); the stock it adds to a product
// the destination had is known with the stock before and the quantities.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/journal.h"
#include "itemfeed/purchase_invoice.h"

namespace purchase {

// The kind of the journal entries of invoices.
inline constexpr std::string_view INVOICE_UNIT = "invoice";

// A row the invoice appends to one of the entry's tables.
struct AddedRow {
  std::size_t table = 0;  // index into the entry's tables
  std::vector<std::pair<std::string, xbase::Value>> identity;
};

// A price field the invoice sets on a product the destination had.
struct PriceChange {
  std::string field;
  xbase::Value before;
  std::vector<xbase::Value> written;
};

// The stock an invoice adds to a product the destination had.
struct StockChange {
  std::size_t table = 0;
  std::uint32_t recno = 0;
  double code = 0;          // its pcod, to know the row again
  std::string stock_field;  // PEATUAL
  double before = 0;        // the stock when the invoice was planned
  std::vector<double> quantities;  // added by its lines, in order
  std::vector<PriceChange> prices;
};

// The undo of one invoice, or of several written one after the other under
// one journal entry (then their rows and stock changes in writing order).
struct InvoiceUndo {
  std::vector<std::string> keys;
  std::string dest_dir;
  std::vector<AddedRow> rows;
  std::vector<StockChange> stock;

  std::string encode() const;
  static std::optional<InvoiceUndo> decode(std::string_view text);
};

// The undo of a planned invoice, with the stock and prices of the products
// it increases as the destination holds them now.
InvoiceUndo plan_undo(const Call& call, const Areas& areas, const InvoicePlan& plan);

// One journal entry covers the invoices written one after another, up to
// this many, so that the journal is synced once for all of them.
inline constexpr std::size_t INVOICES_PER_ENTRY = 64;

struct BatchUndo {
  std::vector<common::JournalTable> tables;  // the five tables and their counts now
  InvoiceUndo undo;
  std::vector<std::uint32_t> invoices;        // the selected rows it covers
  std::vector<InvoicePlan> plans;             // their plans, in the same order
};

// The undo of the invoices from the current row of the selected invoices on
// that the destination lacks, up to `limit`, each planned (and checked)
// against the destination as it is now: a product or supplier that an
// earlier one of them creates is planned as new again (its row is found
// once), and the stock increases of a product add up from its stock now.
// Stops before an invoice whose plan fails (it fails again at its turn).
// Leaves the selected invoices on the row it started from; writes nothing.
BatchUndo plan_batch_undo(const Call& call, const Areas& areas, std::size_t limit);

// What the invoices written under one entry created or increased, to tell
// whether a later one's plan, made before they were written, still holds.
struct BatchWrites {
  std::set<std::string> suppliers;     // documents of the suppliers created
  std::set<double> products;           // codes of the products created
  std::set<std::uint32_t> increased;   // products the destination had, increased
  void note(const InvoicePlan& written);
  // Whether the plan is the one the invoice would get now: it rests on no
  // supplier or product created since, and no stock it checked was raised.
  bool still_holds(const InvoicePlan& plan) const;
};

// Takes an interrupted invoice back out of its destination, as a failed
// write does: each appended row still found (after the count the entry
// noted, not deleted, with the fields it was written with) is marked
// deleted; each stock increase is taken back, to the stock before the
// invoice when the field holds a value the invoice left there, otherwise by
// subtracting the quantities (a sale moved it meanwhile); each price goes
// back only where the field still holds a value the invoice wrote. Logs as
// the failed write does. Entries that are not invoices are let be.
void undo_interrupted_invoice(const common::JournalEntry& entry);

// One undo step on one record: locks it, applies `change`, commits. A step
// that fails is logged ("Nao foi possivel desfazer <table> registro <n>")
// and the record released; false then.
bool undo_step(xbase::WorkArea& area, std::uint32_t recno, const std::function<void()>& change);

// The closing lines of an undo.
void log_undone(long deleted, long restored);

}  // namespace purchase
