// Writing of one planned invoice, each row committed at once and noted in
// the journal; a failure midway takes the invoice back out of the destination.
#include <array>
#include <exception>
#include <map>
#include <vector>

#include "common/business_tables.h"
#include "common/common.h"
#include "itemfeed/purchase_invoice.h"
#include "itemfeed/purchase_tables.h"
#include "itemfeed/purchase_undo.h"
#include "output/output.h"
#include "platform/error.h"

namespace purchase {

namespace {

namespace n = names;

// What has been written for the invoice so far.
struct JournalEntry {
  xbase::WorkArea* area = nullptr;
  std::uint32_t recno = 0;
  bool appended = false;  // a new row; otherwise a stock increase
  double quantity = 0;    // the increase
  // Prices as they were before the increase (price setting on).
  std::optional<common::RecordMap> prices;
};

class Journal {
 public:
  Journal(const Areas& areas, common::JournalUnit& unit) : areas_(areas), unit_(unit) {}
  void appended(xbase::WorkArea& area) { entries_.push_back({&area, area.recno(), true, 0, {}}); }
  // The current row of the area is on file: its number goes in the entry.
  void written(const xbase::WorkArea& area) { unit_.note(row_note(table_of(areas_, area), area.recno())); }
  void stock(xbase::WorkArea& area, double quantity, std::optional<common::RecordMap> prices) {
    entries_.push_back({&area, area.recno(), false, quantity, std::move(prices)});
  }
  // Undoes the entries, newest first; a step that fails is logged and the
  // others still run. The steps done are noted in the entry once their
  // writes are on disk; false when a step could not be done.
  bool undo();

 private:
  const Areas& areas_;
  common::JournalUnit& unit_;
  std::vector<JournalEntry> entries_;
};

// Appends a blank row to the area and notes it; a refused append stops the
// invoice.
void append_row(xbase::WorkArea& area, Journal& journal) {
  xbase::engine().select(area);
  if (!APPENDBLANK()) {
    throw xbase::Error(xbase::ErrorKind::LockRefused, area.path(), "append refused (table locked by another program)");
  }
  journal.appended(area);
}

void write_row(xbase::WorkArea& area, const common::RecordMap& row, Journal& journal) {
  append_row(area, journal);
  GATHER(row);
  area.commit();
  journal.written(area);
}

bool Journal::undo() {
  const std::array<xbase::WorkArea*, kTables> tables = {areas_.products, areas_.lines, areas_.payables,
                                                        areas_.suppliers, areas_.invoices};
  for (xbase::WorkArea* area : tables) {
    try {
      area->discard_pending();
      area->unlock_all();
    } catch (const std::exception&) {
      // Nothing pending to forget.
    }
  }
  long deleted = 0, restored = 0;
  bool complete = true;
  std::vector<std::pair<std::size_t, std::string>> done;  // by table
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    xbase::WorkArea& area = *it->area;
    const JournalEntry& entry = *it;
    const bool step_done = undo_step(area, entry.recno, [&] {
      if (entry.appended) {
        area.delete_record();
      } else {
        area.put(tables::prod::PEATUAL, xbase::Value(area.get(tables::prod::PEATUAL).num() - entry.quantity));
        if (entry.prices) {
          for (const auto& [name, value] : entry.prices->entries()) area.put(name, value);
        }
      }
    });
    const std::size_t table = table_of(areas_, area);
    if (!step_done) {
      complete = false;
    } else if (entry.appended) {
      ++deleted;
      done.emplace_back(table, undone_note(table, entry.recno));
    } else {
      ++restored;
      done.emplace_back(table, restored_note(entry.recno, entry.quantity));
    }
  }
  log_undone(deleted, restored);
  // A step is noted once its table is on disk; one not noted is found done
  // by the next start.
  std::array<bool, kTables> on_disk{};
  for (std::size_t t = 0; t < kTables; ++t) {
    try {
      tables[t]->flush();
      on_disk[t] = true;
    } catch (const std::exception& e) {
      MSGCGI(tables[t]->path() + ": desfazimento nao anotado no diario: " + e.what());
    }
  }
  std::erase_if(done, [&](const auto& step) { return !on_disk[step.first]; });
  try {
    for (std::size_t i = 0; i < done.size(); ++i) unit_.note(done[i].second, i + 1 == done.size());
  } catch (const std::exception& e) {
    MSGCGI(std::string("Desfazimento nao anotado no diario: ") + e.what());
  }
  return complete;
}

// Adds the line's quantity to the stock of the current product (and sets its
// cost and prices under the price setting), committed at once.
void add_stock(const Call& call, const Areas& areas, const LinePlan& line, Journal& journal) {
  xbase::WorkArea& products = *areas.products;
  const Positions& at = areas.at;
  xbase::engine().select(products);
  if (!REGLOCK()) {
    throw xbase::Error(xbase::ErrorKind::LockRefused, products.path(),
                       "registro " + std::to_string(products.recno()) + " bloqueado por outro programa");
  }
  std::optional<common::RecordMap> prices;
  if (call.price_setting) {
    common::RecordMap before;
    before.set(tables::prod::PVLUVEN3, products.get(at.cost));
    before.set(tables::prod::PVLUVENDA, products.get(at.sale));
    before.set(tables::prod::PVLUVEN4, products.get(at.sale4));
    prices = std::move(before);
  }
  products.put(at.stock, xbase::Value(products.get(at.stock).num() + line.quantity));
  if (call.price_setting) {
    products.put(at.cost, xbase::Value(line.unit_cost));
    products.put(at.sale, line.sale);
    products.put(at.sale4, line.sale4);
  }
  products.commit();
  journal.stock(products, line.quantity, std::move(prices));
}

}  // namespace

void write_invoice(const Call& call, const Areas& areas, InvoicePlan& plan, common::JournalUnit& unit) {
  Journal journal(areas, unit);
  try {
    // Supplier.
    double code = 0;
    if (plan.supplier_recno) {
      code = *plan.supplier_recno;
    } else {
      append_row(*areas.suppliers, journal);
      code = areas.suppliers->recno();
      plan.new_supplier.set(n::CP_COD_FOR, xbase::Value(code));
      GATHER(plan.new_supplier);
      areas.suppliers->commit();
      journal.written(*areas.suppliers);
    }

    // Invoice.
    plan.invoice.set(n::PFFOR, xbase::Value(code));
    plan.invoice.set(n::FCLI, xbase::Value(code));
    plan.invoice.set(n::FLOJA, xbase::Value(call.store));
    write_row(*areas.invoices, plan.invoice, journal);

    // Lines, with their products and stock.
    // The product rows were found when the invoice was planned; a product
    // new to the destination is created by its first line.
    xbase::WorkArea& products = *areas.products;
    std::map<double, std::uint32_t> created;
    for (LinePlan& line : plan.lines) {
      line.line.set(tables::movnf::MCODFORC, xbase::Value(code));
      write_row(*areas.lines, line.line, journal);
      const auto it = created.find(line.product);
      if (line.product_recno != 0 || it != created.end()) {
        products.go_to(line.product_recno != 0 ? line.product_recno : it->second);
        add_stock(call, areas, line, journal);
      } else {
        append_row(products, journal);
        GATHER(plan.new_products.at(line.product));
        created.emplace(line.product, products.recno());
        add_stock(call, areas, line, journal);
        journal.written(products);
      }
    }

    // Payables.
    for (common::RecordMap& payable : plan.payables) {
      payable.set(n::CP_COD_FOR, xbase::Value(code));
      write_row(*areas.payables, payable, journal);
    }
  } catch (const std::exception& e) {
    MSGCGI("Falha ao gravar a nota " + without_trailing_blanks(plan.key) + " em " + call.dest_dir + ": " +
           e.what());
    if (journal.undo()) {
      MSGCGI("Nota " + without_trailing_blanks(plan.key) + " desfeita em " + call.dest_dir);
    } else {
      unit.keep();
      MSGCGI(pending_line({plan.key}, call.dest_dir));
    }
    // Of the same kind as the cause, which tells whether the tables are
    // whole now (see common::leaves_tables_whole).
    const auto* cause = dynamic_cast<const xbase::Error*>(&e);
    throw xbase::Error(cause != nullptr ? cause->kind() : xbase::ErrorKind::Io, "",
                       "nota " + without_trailing_blanks(plan.key) + " nao gravada em " + call.dest_dir + ": " +
                           e.what());
  }
}

}  // namespace purchase
