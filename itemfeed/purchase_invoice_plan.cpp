// Planning of one invoice: the supplier it maps to, the lines, products and
// payables it brings, and a check of every value against the destination's
// fields, all before the first write.
#include <map>

#include "common/common.h"
#include "itemfeed/purchase_fit.h"
#include "itemfeed/purchase_invoice.h"
#include "itemfeed/purchase_tables.h"
#include "output/output.h"
#include "platform/error.h"

namespace purchase {

namespace {

namespace n = names;

std::string trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

common::RecordMap scatter(xbase::WorkArea& area) {
  xbase::engine().select(area);
  return SCATTER();
}

// Checks that every entry of the map that names a field of the area can be
// written there, as GATHER would write it.
void check_fits(const xbase::WorkArea& area, const common::RecordMap& map, const std::string& what) {
  for (std::size_t i = 0; i < area.field_count(); ++i) {
    const std::string& name = area.field(i).name;
    if (!map.contains(name)) continue;
    try {
      check_field_value(area, i, map.at(name));
    } catch (const platform::Error& e) {
      throw platform::Error(what + ": " + name + " does not fit " + area.path() + ": " + e.what());
    }
  }
}

void check_value(const xbase::WorkArea& area, const char* field, const xbase::Value& value,
                 const std::string& what) {
  common::RecordMap one;
  one.set(field, value);
  check_fits(area, one, what);
}

// The supplier's document at the destination, and the central supplier's
// row (blank when the central has none).
std::string supplier_document_of(const Areas& areas, const common::RecordMap& invoice,
                                 common::RecordMap& central) {
  const double central_code = invoice.at(n::PFFOR).num();
  xbase::WorkArea& captured = *areas.captured_suppliers;
  const bool known = captured.seek(xbase::Value(central_code));
  central = scatter(captured);
  std::optional<std::string> central_document;
  if (known && central.contains(n::CP_CGC)) central_document = central.at(n::CP_CGC).text();
  return supplier_document(invoice.at(n::FCNPJCPF).text(), central_document, central_code);
}

}  // namespace

void require_fields(const xbase::WorkArea& area, std::initializer_list<const char*> fields) {
  for (const char* field : fields) {
    if (area.field_index(field) < 0) {
      throw platform::Error(area.path() + ": field " + field + " not found");
    }
  }
}

InvoicePlan plan_invoice(const Call& call, const Areas& areas) {
  InvoicePlan plan;
  plan.invoice = scatter(*areas.selected);
  plan.key = plan.invoice.at(n::FCHAVENFE).text();
  const std::string what = "nota " + trimmed(plan.key);
  const double central_code = plan.invoice.at(n::PFFOR).num();
  const double invoice_number = plan.invoice.at(n::PFNUM).num();
  const double order_number = plan.invoice.at(n::PFNUMPED).num();

  // Supplier: found by document, or a new row whose code is its record number.
  common::RecordMap central;
  plan.document = supplier_document_of(areas, plan.invoice, central);
  double code = 0;
  if (areas.suppliers->seek(xbase::Value(plan.document))) {
    plan.supplier_recno = areas.suppliers->recno();
    code = *plan.supplier_recno;
  } else {
    code = static_cast<double>(areas.suppliers->rec_count()) + 1;
    plan.new_supplier = central;
    plan.new_supplier.set(n::CP_CGC, xbase::Value(plan.document));
    plan.new_supplier.set(n::CP_COD_FOR, xbase::Value(code));
    check_fits(*areas.suppliers, plan.new_supplier, what);
  }

  // The invoice row.
  common::RecordMap invoice = plan.invoice;
  invoice.set(n::PFFOR, xbase::Value(code));
  invoice.set(n::FCLI, xbase::Value(code));
  invoice.set(n::FLOJA, xbase::Value(call.store));
  check_fits(*areas.invoices, invoice, what);

  // Movement lines of the invoice's order that are its own entries.
  xbase::WorkArea& lines = *areas.captured_lines;
  for (bool found = lines.seek(xbase::Value(order_number));
       found && !lines.eof() && lines.get(n::FNUMPED).num() == order_number; lines.skip()) {
    if (lines.get(n::MFNUM).num() != invoice_number) continue;
    if (lines.get(n::MCODFORC).num() != central_code) continue;
    if (begins_with(lines.get(n::MTIPOVEN).text(), "C")) continue;
    if (!begins_with(lines.get(n::MFGES).text(), "E")) continue;
    LinePlan line;
    line.line = scatter(lines);
    line.product = line.line.at(n::PCOD).num();
    line.quantity = line.line.at(n::MQUANT).num();
    line.unit_cost = line.quantity == 0 ? 0 : line.line.at(n::MVALOR).num() / line.quantity;
    plan.lines.push_back(std::move(line));
  }

  // Each line's product: the destination's, or one created from the central's
  // row (or, when the central has none either, from the line's code), and the
  // stock it will hold after the invoice.
  const xbase::Date day_before{S_DATUAL().jdn - 1};
  std::map<std::uint32_t, double> stock_of_existing;  // by record number
  std::map<double, double> stock_of_new;              // by product code
  for (LinePlan& line : plan.lines) {
    common::RecordMap row = line.line;
    row.set(n::MCODFORC, xbase::Value(code));
    check_fits(*areas.lines, row, what);

    xbase::WorkArea& products = *areas.products;
    double stock = 0;
    if (products.seek(xbase::Value(line.product))) {
      const std::uint32_t recno = products.recno();
      auto it = stock_of_existing.find(recno);
      if (it == stock_of_existing.end()) {
        it = stock_of_existing.emplace(recno, products.get(n::PEATUAL).num()).first;
      }
      it->second += line.quantity;
      stock = it->second;
    } else {
      if (!plan.new_products.count(line.product)) {
        xbase::WorkArea& captured = *areas.captured_products;
        const bool known = captured.seek(xbase::Value(line.product));
        common::RecordMap product = scatter(captured);
        if (!known) {
          product.set(n::PCOD, xbase::Value(line.product));
          product.set(n::PDATACAD, xbase::Value(S_DATUAL()));
        }
        product.set(n::PEATUAL, xbase::Value(0));
        product.set(n::PEATBAL, xbase::Value(0));
        product.set(n::PEAT_INF, xbase::Value(0));
        product.set(n::PDATABAL, xbase::Value(day_before));
        check_fits(products, product, what);
        plan.new_products.emplace(line.product, std::move(product));
      }
      stock = (stock_of_new[line.product] += line.quantity);
    }
    check_value(products, n::PEATUAL, xbase::Value(stock), what);
    if (call.price_setting) {
      check_value(products, n::PVLUVEN3, xbase::Value(line.unit_cost), what);
      check_value(products, n::PVLUVENDA, line.line.at(n::PVLUVENDA), what);
      check_value(products, n::PVLUVEN4, line.line.at(n::PVLUVEN4), what);
    }
  }

  // Payables of the invoice number and the invoice's supplier.
  const std::string title = zero_padded(invoice_number, 10);
  xbase::WorkArea& payables = *areas.captured_payables;
  for (bool found = payables.seek(xbase::Value(title));
       found && !payables.eof() &&
       payables.get(n::CP_NUM_PED).text().compare(0, title.size(), title) == 0;
       payables.skip()) {
    if (payables.get(n::PFNUM).num() != invoice_number) continue;
    if (payables.get(n::CP_COD_FOR).num() != central_code) continue;
    common::RecordMap payable = scatter(payables);
    common::RecordMap row = payable;
    row.set(n::CP_COD_FOR, xbase::Value(code));
    check_fits(*areas.payables, row, what);
    plan.payables.push_back(std::move(payable));
  }
  return plan;
}

}  // namespace purchase
