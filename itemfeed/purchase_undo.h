// What it takes to undo purchase invoices that a killed or powered-off run
// left half-written, or that a failed write left: planned in the invoices'
// journal entry before their first write (each row as it will be written,
// and the stock each product had), then noted in the entry as the run goes
// (the record number of each row once it is written, each step of an undo
// done), and applied at the next start. A row is known by its noted record
// number, or, when the note did not reach the disk, by its whole image.
#pragma once

#include <array>
#include <cstdint>
#include <map>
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

// The entry's tables, in this order.
enum : std::size_t { kProducts, kLines, kPayables, kSuppliers, kInvoices, kTables };

// A row the invoice appends to one of the entry's tables, as it is written:
// the fields it sets, every other field blank except those in `any`, whose
// values the write decides (a new supplier's code and the fields that carry
// it, a new product's stock and prices).
struct AddedRow {
  std::size_t table = 0;  // index into the entry's tables
  std::vector<std::pair<std::string, xbase::Value>> fields;
  std::vector<std::string> any;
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
  // The values that writes of the same call left on it before the entry
  // (first the stock before them): found there, the entry's increases never
  // reached the disk.
  std::vector<double> earlier;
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

// Keys of the invoices whose undo an interrupted entry still owes in the
// directory, with the supplier documents and product codes it names: an
// invoice touching any of them waits until a later run completes the undo.
struct PendingUndo {
  std::set<std::string> keys, documents;
  std::set<double> products;
  bool empty() const { return keys.empty(); }
  bool holds_back(const InvoicePlan& plan) const;
};
PendingUndo pending_undo(const std::string& dest_dir);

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
// Stops before an invoice whose plan fails (it fails again at its turn);
// passes over those that a pending undo holds back. Each stock change gets
// the values the call's writes left on its product before (call.stock_values).
// Leaves the selected invoices on the row it started from; writes nothing.
BatchUndo plan_batch_undo(const Call& call, const Areas& areas, std::size_t limit, const PendingUndo& pending);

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

// Notes of an entry, as the run writes them: a row written (its record
// number), a row taken back, a stock increase taken back (the quantity).
std::string row_note(std::size_t table, std::uint32_t recno);
std::string undone_note(std::size_t table, std::uint32_t recno);
std::string restored_note(std::uint32_t recno, double quantity);

// The notes of an entry, read back.
struct EntryNotes {
  std::array<std::vector<std::uint32_t>, kTables> written;  // rows written, in order
  std::array<std::set<std::uint32_t>, kTables> undone;      // rows taken back
  std::map<std::uint32_t, double> restored;                  // stock taken back, by product row
  static EntryNotes read(const std::vector<std::string>& notes);
};

// The index of a destination table among the entry's tables.
std::size_t table_of(const Areas& areas, const xbase::WorkArea& area);

// Takes an interrupted invoice back out of its destination, as a failed
// write does, leaving what an undo of the run already took back (its notes):
// each row it wrote that is still there (by its noted record number past the
// count the entry noted, or else by its whole image) is marked deleted; each
// stock increase is taken back, to the stock before the invoice when the
// field holds a value the invoice left there, not at all when it holds a
// value of before the entry, otherwise by subtracting the quantities (a
// sale moved it meanwhile); each price goes back only where the field still
// holds a value the invoice wrote. Each step done is noted in the entry.
// Logs as the failed write does. A step that cannot be done raises
// common::UndoPending once the others are done. Entries that are not
// invoices are let be.
void undo_interrupted_invoice(const common::JournalEntry& entry);

// How long an undo step waits for a record that another program holds
// locked; returns the wait it replaces.
int set_undo_lock_wait_ms(int ms);

// One undo step on one record: locks it (waiting a bounded time), applies
// `change`, commits. A step that fails is logged ("Nao foi possivel
// desfazer <table> registro <n>") and the record released; false then.
bool undo_step(xbase::WorkArea& area, std::uint32_t recno, const std::function<void()>& change);

// The closing lines of an undo.
void log_undone(long deleted, long restored);
// The error line of an undo that could not be finished.
std::string pending_line(const std::vector<std::string>& keys, const std::string& dest_dir);

}  // namespace purchase
