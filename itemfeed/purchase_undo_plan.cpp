// The undo of the invoices of one journal entry, planned before their first
// write: the rows each will append, as they will be written, and the stock
// and prices of the products each increases.
#include <algorithm>
#include <array>
#include <exception>
#include <iterator>
#include <map>

#include "common/business_tables.h"
#include "common/journal.h"
#include "itemfeed/purchase_tables.h"
#include "itemfeed/purchase_undo.h"

namespace purchase {
namespace {

namespace n = names;

// The row as it will be written: those entries of the map that name a
// field of the destination, less the fields in `any`.
AddedRow image_of(std::size_t table, const xbase::WorkArea& area, const common::RecordMap& map,
                  std::vector<std::string> any) {
  AddedRow row;
  row.table = table;
  for (const auto& [name, value] : map.entries()) {
    // Names the destination table has no field for are dropped, as is_image walks the table's own
    // fields and would never look at them.
    if (area.field_index(name) < 0 || std::find(any.begin(), any.end(), name) != any.end()) continue;
    row.fields.emplace_back(name, value);
  }
  row.any = std::move(any);
  return row;
}

// Adds a later invoice's undo to the earlier ones'; `stock_of` finds the
// stock change of a product row in `into`.
void merge(InvoiceUndo& into, InvoiceUndo&& later, std::map<std::uint32_t, std::size_t>& stock_of) {
  into.keys.insert(into.keys.end(), later.keys.begin(), later.keys.end());
  std::move(later.rows.begin(), later.rows.end(), std::back_inserter(into.rows));
  for (StockChange& s : later.stock) {
    // The index is taken before the push, so it is the place the new change will get. The record
    // number alone is enough as key because plan_undo makes stock changes only for the products
    // table.
    const auto [it, added] = stock_of.emplace(s.recno, into.stock.size());
    if (added) {
      into.stock.push_back(std::move(s));
      continue;
    }
    // The first invoice's stock and prices from before are kept, and only quantities and written
    // prices are added. Two invoices adding 10 and 5 to a stock of 20 become one change with
    // before 20 and quantities 10 and 5.
    StockChange& t = into.stock[it->second];
    t.quantities.insert(t.quantities.end(), s.quantities.begin(), s.quantities.end());
    // Prices are paired by position, which works because plan_undo lists them in the same order
    // for every product: cost, sale, sale4.
    for (std::size_t p = 0; p < t.prices.size() && p < s.prices.size(); ++p) {
      std::move(s.prices[p].written.begin(), s.prices[p].written.end(), std::back_inserter(t.prices[p].written));
    }
  }
}

}  // namespace

InvoiceUndo plan_undo(const Call& call, const Areas& areas, const InvoicePlan& plan) {
  InvoiceUndo undo;
  undo.keys.push_back(plan.key);
  undo.dest_dir = call.dest_dir;
  // The code of a new supplier is the record number it gets when written.
  const bool new_supplier = !plan.supplier_recno;
  // Gives the list for `any`: the field that carries the supplier's code when that code is not
  // known yet, otherwise an empty list, so that a known code is compared like the other fields.
  auto code_field = [&](std::string_view field) {
    return new_supplier ? std::vector<std::string>{std::string(field)} : std::vector<std::string>{};
  };
  // For a new supplier the 0 is never compared, since image_of leaves out the fields named in
  // `any`.
  const xbase::Value code(new_supplier ? 0.0 : static_cast<double>(*plan.supplier_recno));
  if (new_supplier) undo.rows.push_back(image_of(kSuppliers, *areas.suppliers, plan.new_supplier, {n::CP_COD_FOR}));
  common::RecordMap invoice = plan.invoice;
  invoice.set(n::PFFOR, code);
  invoice.set(n::FCLI, code);
  invoice.set(n::FLOJA, xbase::Value(call.store));
  undo.rows.push_back(image_of(kInvoices, *areas.invoices, invoice,
                               new_supplier ? std::vector<std::string>{n::PFFOR, n::FCLI} : std::vector<std::string>{}));

  xbase::WorkArea& products = *areas.products;
  const Positions& at = areas.at;
  for (const LinePlan& line : plan.lines) {
    common::RecordMap row = line.line;
    row.set(tables::movnf::MCODFORC, code);
    undo.rows.push_back(image_of(kLines, *areas.lines, row, code_field(tables::movnf::MCODFORC)));
    // Record number 0 marks a product the destination lacks. It has no earlier stock to return to;
    // its whole row is planned below and deleted by the undo.
    if (line.product_recno == 0) continue;
    // Lines of the same product share one change, so the undo can follow the stock from line to
    // line. The stock and prices from before come from the first of those lines.
    auto it = std::find_if(undo.stock.begin(), undo.stock.end(),
                           [&](const StockChange& s) { return s.recno == line.product_recno; });
    if (it == undo.stock.end()) {
      StockChange s;
      s.table = kProducts;
      s.recno = line.product_recno;
      s.code = line.product;
      s.stock_field = products.field(static_cast<std::size_t>(at.stock)).name;
      s.before = line.stock_before;
      if (call.price_setting) {
        const std::array<int, 3> fields = {at.cost, at.sale, at.sale4};
        for (std::size_t p = 0; p < fields.size(); ++p) {
          s.prices.push_back({products.field(static_cast<std::size_t>(fields[p])).name, line.prices_before.at(p), {}});
        }
      }
      it = undo.stock.insert(undo.stock.end(), std::move(s));
    }
    it->quantities.push_back(line.quantity);
    if (call.price_setting) {
      // The indexes 0, 1 and 2 follow the order of `fields` above; changing one without the other
      // would put prices back into the wrong fields.
      it->prices[0].written.push_back(xbase::Value(line.unit_cost));
      it->prices[1].written.push_back(line.sale);
      it->prices[2].written.push_back(line.sale4);
    }
  }
  // A new product's stock (and prices) are set by its lines after it is
  // appended.
  std::vector<std::string> set_later = {products.field(static_cast<std::size_t>(at.stock)).name};
  if (call.price_setting) {
    for (int p : {at.cost, at.sale, at.sale4}) set_later.push_back(products.field(static_cast<std::size_t>(p)).name);
  }
  for (const auto& [product_code, row] : plan.new_products) {
    undo.rows.push_back(image_of(kProducts, products, row, set_later));
  }
  for (const common::RecordMap& payable : plan.payables) {
    common::RecordMap row = payable;
    row.set(n::CP_COD_FOR, code);
    undo.rows.push_back(image_of(kPayables, *areas.payables, row, code_field(n::CP_COD_FOR)));
  }
  return undo;
}

BatchUndo plan_batch_undo(const Call& call, const Areas& areas, std::size_t limit, const PendingUndo& pending) {
  BatchUndo batch;
  const std::array<xbase::WorkArea*, kTables> area = {areas.products, areas.lines, areas.payables, areas.suppliers,
                                                      areas.invoices};
  // The counts are taken before the entry's first write: the undo treats records past them as
  // possibly its own and never deletes one at or below them. The order is that of the enum, which
  // the undo uses to index these tables.
  for (xbase::WorkArea* a : area) batch.tables.push_back({a->path(), a->rec_count()});
  batch.undo.dest_dir = call.dest_dir;

  xbase::WorkArea& selected = *areas.selected;
  const std::uint32_t start = selected.recno();
  std::map<std::uint32_t, std::size_t> stock_of;
  for (; !selected.eof() && batch.invoices.size() < limit; selected.skip()) {
    if (!batch.invoices.empty() && areas.invoices->seek(selected.get(areas.at.key))) continue;
    InvoicePlan plan;
    try {
      // A plan that fails ends the batch but keeps the invoices planned so far; if it is the first
      // one, the batch comes back without invoices.
      plan = plan_invoice(call, areas);
    } catch (const std::exception&) {
      break;
    }
    if (pending.holds_back(plan)) continue;
    // The undo is built before the plan is moved into the batch below, as the move empties it.
    merge(batch.undo, plan_undo(call, areas, plan), stock_of);
    batch.invoices.push_back(selected.recno());
    batch.plans.push_back(std::move(plan));
  }
  // The loop moved the selected invoices forward, and the caller goes on from the row it was on.
  selected.go_to(start);
  for (StockChange& s : batch.undo.stock) {
    // Attached after merging, so each product gets its earlier values once, however many invoices
    // of the batch increase it.
    if (const auto it = call.stock_values.find(s.recno); it != call.stock_values.end()) s.earlier = it->second;
  }
  return batch;
}

void BatchWrites::note(const InvoicePlan& written) {
  // Only what later plans could rest on is kept: a supplier is noted when this invoice created it,
  // a product by its code when new and by its record number when increased.
  if (!written.supplier_recno) suppliers.insert(written.document);
  for (const auto& [code, row] : written.new_products) products.insert(code);
  for (const LinePlan& line : written.lines) {
    if (line.product_recno != 0) increased.insert(line.product_recno);
  }
}

bool BatchWrites::still_holds(const InvoicePlan& plan) const {
  // A new supplier's code, its record number, is taken when it is written;
  // the plan checked the width of the code it had before the suppliers
  // created since, which differs only across a power of ten.
  if (!plan.supplier_recno && suppliers.count(plan.document)) return false;
  for (const auto& [code, row] : plan.new_products) {
    if (products.count(code)) return false;
  }
  // A plan holds the stock as it was when planned. If two invoices were planned with product row 7
  // at 20 and the first has added 10, the second still says 20 where the table has 30, so it must
  // be planned again.
  for (const LinePlan& line : plan.lines) {
    if (line.product_recno != 0 && increased.count(line.product_recno)) return false;
  }
  return true;
}

bool PendingUndo::holds_back(const InvoicePlan& plan) const {
  if (keys.count(plan.key) || documents.count(plan.document)) return true;
  // One shared product is enough to hold the whole invoice back, because a new increase would
  // change the stock the owed undo still has to compare.
  return std::any_of(plan.lines.begin(), plan.lines.end(),
                     [&](const LinePlan& line) { return products.count(line.product) != 0; });
}

PendingUndo pending_undo(const std::string& dest_dir) {
  PendingUndo pending;
  for (const common::JournalEntry& entry : common::journal().interrupted()) {
    if (entry.kind != INVOICE_UNIT) continue;
    const std::optional<InvoiceUndo> undo = InvoiceUndo::decode(entry.undo);
    // The directory is compared as text, so it must be spelled as it was when the entry was
    // written. Entries that cannot be decoded add nothing here.
    if (!undo || undo->dest_dir != dest_dir) continue;
    pending.keys.insert(undo->keys.begin(), undo->keys.end());
    for (const AddedRow& row : undo->rows) {
      for (const auto& [name, value] : row.fields) {
        // Supplier documents come only from planned supplier rows, that is, suppliers the
        // interrupted invoices were to create. Product codes come both from new product rows and,
        // below, from stock increases.
        if (row.table == kSuppliers && name == n::CP_CGC) pending.documents.insert(value.text());
        if (row.table == kProducts && name == tables::prod::PCOD) pending.products.insert(value.num());
      }
    }
    for (const StockChange& s : undo->stock) pending.products.insert(s.code);
  }
  return pending;
}

}  // namespace purchase
