// Confirmation: each selected invoice that the destination still lacks is
// written there with its supplier, lines, products, stock and payables; then
// the closing console line.
#include <exception>
#include <string>

#include "common/common.h"
#include "itemfeed/purchase_call.h"
#include "itemfeed/purchase_invoice.h"
#include "itemfeed/purchase_tables.h"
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

  require_fields(*areas.products, {n::PCOD, n::PEATUAL});
  require_fields(*areas.suppliers, {n::CP_CGC, n::CP_COD_FOR});
  require_fields(*areas.selected,
                 {n::FCHAVENFE, n::FCNPJCPF, n::PFFOR, n::PFNUM, n::PFNUMPED, n::FG_SYNC});
  require_fields(*areas.captured_lines,
                 {n::FNUMPED, n::MFNUM, n::MCODFORC, n::MTIPOVEN, n::MFGES, n::PCOD, n::MQUANT,
                  n::MVALOR});
  require_fields(*areas.captured_payables, {n::CP_NUM_PED, n::PFNUM, n::CP_COD_FOR});
  if (call.price_setting) {
    require_fields(*areas.products, {n::PVLUVEN3, n::PVLUVENDA, n::PVLUVEN4});
    require_fields(*areas.captured_lines, {n::PVLUVENDA, n::PVLUVEN4});
  }
  return areas;
}

std::string count_text(long count) { return number_label(static_cast<double>(count), 10); }

}  // namespace

void confirm_invoices(Call& call) {
  xbase::Engine& engine = xbase::engine();
  engine.close_all();
  const Areas areas = open_tables(call);
  engine.select(*areas.selected);
  OPROGRESSCGI(call.progress, "Create", "Confirmando SPED na Loja " + call.store_label() + " ");

  long written = 0, present = 0;
  if (call.captured_lines > 0) {
    xbase::WorkArea& selected = *areas.selected;
    const double total = selected.rec_count();
    for (selected.go_top(); !selected.eof(); selected.skip()) {
      if (areas.invoices->seek(selected.get(n::FCHAVENFE))) {
        ++present;
      } else {
        ++written;
        selected.put(n::FG_SYNC, xbase::Value("S"));
        InvoicePlan plan = plan_invoice(call, areas);
        try {
          write_invoice(call, areas, plan);
        } catch (const std::exception&) {
          // The invoice has been taken back; end the call cleanly, then stop.
          engine.close_all();
          end_call(call);
          throw;
        }
      }
      engine.select(selected);
      OPROGRESSCGI(call.progress, "Step", {}, static_cast<double>(selected.recno()), total);
    }
  }

  OPROGRESSCGI(call.progress, "Close",
               "Selecionadas: " + count_text(call.selected) + " Sincronizadas:" +
                   count_text(written) + " ja Existiam:" + count_text(present));
  engine.close_all();
}

}  // namespace purchase
