// Selection: this store's invoices of the received sf_fatf whose key the
// destination does not hold yet go into the temporary invoice table, and
// their orders, invoice numbers and suppliers into the call's sets.
#include <string>
#include <vector>

#include "common/common.h"
#include "common/text_reading.h"
#include "itemfeed/purchase_call.h"
#include "itemfeed/purchase_tables.h"
#include "platform/error.h"

namespace purchase {

namespace {

namespace n = names;

bool numeric_type(char type) { return type == 'N' || type == 'F' || type == 'I' || type == 'B'; }

// Digits available before the decimal point of a numeric field.
int whole_digits(const xbase::FieldDef& f) {
  if (f.type == 'I') return 9;
  if (f.type == 'B') return 15;
  return f.length - (f.decimals > 0 ? f.decimals + 1 : 0);
}

// The structure of the temporary invoice table: the received table's fields,
// then RECNO and FG_SYNC. A received table that has either field already
// keeps it when it can hold what the call writes there; otherwise the call
// stops here, before anything is written.
std::vector<xbase::FieldDef> temporary_structure(const xbase::WorkArea& received) {
  std::vector<xbase::FieldDef> fields;
  for (std::size_t i = 0; i < received.field_count(); ++i) fields.push_back(received.field(i));

  const std::string digits = std::to_string(received.rec_count());
  const int recno_at = received.field_index(n::RECNO);
  if (recno_at < 0) {
    fields.push_back({n::RECNO, 'N', 10, 0, 0});
  } else {
    const xbase::FieldDef& f = received.field(recno_at);
    if (!numeric_type(f.type) || whole_digits(f) < static_cast<int>(digits.size())) {
      throw platform::Error(received.path() + ": field RECNO (" + std::string(1, f.type) + " " +
                            std::to_string(f.length) + "," + std::to_string(f.decimals) +
                            ") cannot hold the record numbers of the table");
    }
  }
  const int sync_at = received.field_index(n::FG_SYNC);
  if (sync_at < 0) {
    fields.push_back({n::FG_SYNC, 'C', 1, 0, 0});
  } else {
    const xbase::FieldDef& f = received.field(sync_at);
    if (f.type != 'C' || f.length < 1) {
      throw platform::Error(received.path() + ": field FG_SYNC (" + std::string(1, f.type) + " " +
                            std::to_string(f.length) + ") is not a character field");
    }
  }
  return fields;
}

}  // namespace

void select_invoices(Call& call) {
  xbase::Engine& engine = xbase::engine();

  // The received table is opened first so that its structure (the fields read
  // here, RECNO and FG_SYNC) is checked before the destination's index file
  // may get its tag.
  ABRA("0NOIDX", call.source_dir, n::kInvoiceTable, n::kReceivedInvoiceAlias);
  xbase::WorkArea& received = engine.select(n::kReceivedInvoiceAlias);
  if (!received.has_table()) {
    throw platform::Error(call.source_dir + n::kInvoiceTable +
                          ": table held exclusively by another program");
  }
  const std::vector<xbase::FieldDef> structure = temporary_structure(received);
  const int f_key = field_position(received, n::FCHAVENFE);
  const int f_num = field_position(received, n::FNUM);
  const int f_store = field_position(received, n::FLOJA);
  const int f_document = field_position(received, n::FCNPJCPF);
  const int f_issued = field_position(received, n::PFDATAEMI);
  const int f_supplier = field_position(received, n::PFFOR);
  const int f_invoice = field_position(received, n::PFNUM);
  const int f_order = field_position(received, n::PFNUMPED);

  ABRA("0NOIDX", call.dest_dir, n::kInvoiceTable, n::kInvoiceAlias, n::kInvoiceTag, n::kInvoiceKey);
  xbase::WorkArea& destination = engine.select(n::kInvoiceAlias);

  engine.create_table(n::kTempInvoices, structure);
  xbase::WorkArea& temporary = engine.open(n::kTempInvoices, n::kTempInvoicesAlias, true);
  engine.select(received);

  OPROGRESSCGI(call.progress, "Create", "Verificando XMLs para Loja " + call.store_label() + " ");

  const double total = received.rec_count();
  for (received.go_top(); !received.eof(); received.skip()) {
    const std::string access_key = received.get(f_key).text();
    const double supplier = received.get(f_supplier).num();
    const double invoice = received.get(f_invoice).num();
    const double order = received.get(f_order).num();
    const bool ours = received.get(f_store).num() == call.store;

    std::string key;
    bool take = false;
    if (call.orders_without_key && received.get(f_num).num() < 0 &&
        common::leading_number(access_key) <= 0) {
      key = order_key(received.get(f_issued).date(), supplier, invoice, order);
      take = ours && !destination.seek(xbase::Value(key));
    } else {
      key = access_key;
      take = ours && common::leading_number(access_key) > 0 && !destination.seek(xbase::Value(key));
    }

    if (take) {
      common::RecordMap row = SCATTER();
      row.set(n::RECNO, xbase::Value(static_cast<double>(received.recno())));
      row.set(n::FCHAVENFE, xbase::Value(key));
      if (common::leading_number(received.get(f_document).text()) == 0) {
        row.set(n::FCNPJCPF, xbase::Value(document_from_key(access_key, supplier)));
      }
      engine.select(temporary);
      APPENDBLANK();
      GATHER(row);
      engine.select(received);

      call.orders.add(order);
      call.invoices.add(invoice);
      call.suppliers.add(supplier);
      ++call.selected;
    }
    OPROGRESSCGI(call.progress, "Step", {}, static_cast<double>(received.recno()), total);
  }

  engine.close_all();
  OPROGRESSCGI(call.progress, "Close");
}

}  // namespace purchase
