// Confirmation: each selected invoice that the destination still lacks is
// written there with its supplier, lines, products, stock and payables; then
// the closing console line.
#include <algorithm>
#include <exception>
#include <string>

#include "common/business_tables.h"
#include "common/common.h"
#include "itemfeed/purchase_call.h"
#include "itemfeed/purchase_invoice.h"
#include "itemfeed/purchase_tables.h"
#include "itemfeed/purchase_undo.h"
#include "output/output.h"
#include "platform/error.h"

namespace purchase {

namespace {

namespace n = names;

xbase::WorkArea* open_destination(const Call& call, const char* table, const char* alias,
                                  const char* tag, const char* key) {
  ABRA("0NOIDX", call.dest_dir, table, alias, tag, key);
  return &xbase::engine().select(alias);
}

xbase::WorkArea* open_temporary(const char* table, const char* alias, const char* key) {
  xbase::WorkArea& area = xbase::engine().open(table, alias, true);
  if (key != nullptr) {
    area.create_tag(alias, key);
    area.set_order(alias);
  }
  return &area;
}

// Every table of the phase, with the fields that its steps read or write
// checked at once, so that no invoice stops midway for want of one.
Areas open_tables(const Call& call) {
  Areas areas;
  areas.products = open_destination(call, n::kProductTable, n::kProductAlias, n::kProductTag,
                                     n::kProductKey);
  areas.lines = open_destination(call, n::kMovementDestTable, n::kMovementDestAlias,
                                  n::kMovementTag, n::kMovementKey);
  areas.payables = open_destination(call, n::kPayableTable, n::kPayableAlias, n::kPayableTag,
                                     n::kPayableKey);
  areas.suppliers = open_destination(call, n::kSupplierTable, n::kSupplierAlias, n::kSupplierTag,
                                      n::kSupplierKey);
  areas.invoices = open_destination(call, n::kInvoiceTable, n::kInvoiceAlias, n::kInvoiceTag,
                                     n::kInvoiceKey);
  areas.captured_lines = open_temporary(n::kTempLines, n::kTempLinesAlias, n::kTempLinesKey);
  areas.captured_suppliers =
      open_temporary(n::kTempSuppliers, n::kTempSuppliersAlias, n::kTempSuppliersKey);
  areas.captured_products =
      open_temporary(n::kTempProducts, n::kTempProductsAlias, n::kTempProductsKey);
  areas.captured_payables =
      open_temporary(n::kTempPayables, n::kTempPayablesAlias, n::kTempPayablesKey);
  areas.selected = open_temporary(n::kTempInvoices, n::kTempInvoicesAlias, nullptr);

  Positions& at = areas.at;
  const xbase::WorkArea& selected = *areas.selected;
  at.key = field_position(selected, n::FCHAVENFE);
  at.document = field_position(selected, n::FCNPJCPF);
  at.supplier = field_position(selected, n::PFFOR);
  at.invoice = field_position(selected, n::PFNUM);
  at.order = field_position(selected, n::PFNUMPED);
  at.sync = field_position(selected, n::FG_SYNC);
  const xbase::WorkArea& lines = *areas.captured_lines;
  at.line_order = field_position(lines, tables::movnf::FNUMPED);
  at.line_invoice = field_position(lines, tables::movnf::MFNUM);
  at.line_supplier = field_position(lines, tables::movnf::MCODFORC);
  at.line_type = field_position(lines, tables::movnf::MTIPOVEN);
  at.line_direction = field_position(lines, tables::movnf::MFGES);
  at.line_product = field_position(lines, tables::movnf::PCOD);
  at.line_quantity = field_position(lines, tables::movnf::MQUANT);
  at.line_value = field_position(lines, tables::movnf::MVALOR);
  const xbase::WorkArea& payables = *areas.captured_payables;
  at.title = field_position(payables, n::CP_NUM_PED);
  at.payable_invoice = field_position(payables, n::PFNUM);
  at.payable_supplier = field_position(payables, n::CP_COD_FOR);
  field_position(*areas.products, tables::prod::PCOD);
  at.stock = field_position(*areas.products, tables::prod::PEATUAL);
  field_position(*areas.suppliers, n::CP_CGC);
  field_position(*areas.suppliers, n::CP_COD_FOR);
  if (call.price_setting) {
    at.cost = field_position(*areas.products, tables::prod::PVLUVEN3);
    at.sale = field_position(*areas.products, tables::prod::PVLUVENDA);
    at.sale4 = field_position(*areas.products, tables::prod::PVLUVEN4);
    at.line_sale = field_position(lines, tables::movnf::PVLUVENDA);
    at.line_sale4 = field_position(lines, tables::movnf::PVLUVEN4);
  }
  areas.product_fields = FieldLookup(*areas.products);
  areas.line_fields = FieldLookup(*areas.lines);
  areas.payable_fields = FieldLookup(*areas.payables);
  areas.supplier_fields = FieldLookup(*areas.suppliers);
  areas.invoice_fields = FieldLookup(*areas.invoices);
  return areas;
}

// The tables are closed and synced: the invoices' journal entries go.
void end_units(Call& call) {
  for (common::JournalUnit& unit : call.units) unit.end();
  call.units.clear();
}

// The values the invoice's writes left on the products the destination had.
void note_stock_values(Call& call, const InvoicePlan& plan) {
  for (const LinePlan& line : plan.lines) {
    if (line.product_recno == 0) continue;
    std::vector<double>& values = call.stock_values[line.product_recno];
    if (values.empty()) values.push_back(line.stock_before);
    values.push_back(values.back() + line.quantity);
  }
}

// Writes the current selected invoice, under the journal entry of its batch
// (begun here before the batch's first write). False when a pending undo
// holds it back.
bool write_selected(Call& call, const Areas& areas, const PendingUndo& pending, BatchUndo& batch,
                    BatchWrites& since) {
  xbase::WorkArea& selected = *areas.selected;
  auto noted = std::find(batch.invoices.begin(), batch.invoices.end(), selected.recno());
  if (noted == batch.invoices.end()) {
    InvoicePlan plan;
    try {
      plan = plan_invoice(call, areas);
    } catch (const std::exception& e) {
      MSGCGI(std::string("Nota nao gravada em ") + call.dest_dir + ": " + e.what());
      throw;
    }
    if (pending.holds_back(plan)) {
      MSGCGI("Nota " + without_trailing_blanks(plan.key) + " nao gravada em " + call.dest_dir +
             ": aguarda o desfazimento de uma execucao anterior");
      return false;
    }
    // Before the first write: what the next start needs to take these
    // invoices back, should the run die before the tables are synced.
    batch = plan_batch_undo(call, areas, INVOICES_PER_ENTRY, pending);
    since = BatchWrites();
    call.units.emplace_back(std::string(INVOICE_UNIT));
    call.units.back().begin(batch.tables, batch.undo.encode());
    noted = std::find(batch.invoices.begin(), batch.invoices.end(), selected.recno());
  }
  selected.put(areas.at.sync, xbase::Value("S"));
  InvoicePlan plan;
  const std::size_t at = static_cast<std::size_t>(noted - batch.invoices.begin());
  if (noted != batch.invoices.end() && since.still_holds(batch.plans[at])) {
    plan = std::move(batch.plans[at]);
  } else {
    try {
      plan = plan_invoice(call, areas);
    } catch (const std::exception& e) {
      MSGCGI(std::string("Nota nao gravada em ") + call.dest_dir + ": " + e.what());
      throw;
    }
  }
  common::JournalUnit& unit = call.units.back();
  try {
    write_invoice(call, areas, plan, unit);
  } catch (const std::exception& e) {
    // Taken back already; after a failed read or write, the next start
    // checks the tables and finishes what the notes do not show done.
    if (!common::leaves_tables_whole(e)) unit.keep();
    throw;
  }
  since.note(plan);
  note_stock_values(call, plan);
  return true;
}

// Opens the tables, writes each selected invoice and the closing line.
void confirm(Call& call) {
  xbase::Engine& engine = xbase::engine();
  engine.close_all();
  const Areas areas = open_tables(call);
  engine.select(*areas.selected);
  OPROGRESSCGI(call.progress, "Create", "Confirmando SPED na Loja " + call.store_label() + " ");

  long written = 0, present = 0;
  // Invoices whose undo an earlier run could not finish wait for it.
  const PendingUndo pending = pending_undo(call.dest_dir);
  // The invoices the last journal entry covers, their plans, and what the
  // ones written so far under it created or increased.
  BatchUndo batch;
  BatchWrites since;
  if (call.captured_lines > 0) {
    xbase::WorkArea& selected = *areas.selected;
    const double total = selected.rec_count();
    for (selected.go_top(); !selected.eof(); selected.skip()) {
      if (areas.invoices->seek(selected.get(areas.at.key))) {
        ++present;
      } else if (write_selected(call, areas, pending, batch, since)) {
        ++written;
      }
      engine.select(selected);
      OPROGRESSCGI(call.progress, "Step", {}, static_cast<double>(selected.recno()), total);
    }
  }

  OPROGRESSCGI(call.progress, "Close",
               "Selecionadas: " + count_label(call.selected) + " Sincronizadas:" +
                   count_label(written) + " ja Existiam:" + count_label(present));
  engine.close_all();
  end_units(call);
}

}  // namespace

void confirm_invoices(Call& call) {
  xbase::Engine& engine = xbase::engine();
  try {
    confirm(call);
  } catch (const std::exception&) {
    // Nothing of the failed invoice stays written (it was not begun, or it
    // has been taken back); end the call cleanly, then stop.
    engine.discard_all_pending();
    engine.close_all();
    end_units(call);
    end_call(call);
    throw;
  }
}

}  // namespace purchase
