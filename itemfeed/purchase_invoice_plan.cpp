// Planning of one invoice: the supplier it maps to, the lines, products and
// payables it brings, and a check of every value against the destination's
// fields, all before the first write.
#include <map>

#include "common/business_tables.h"
#include "common/common.h"
#include "common/run_date.h"
#include "itemfeed/purchase_invoice.h"
#include "itemfeed/purchase_tables.h"
#include "output/output.h"
#include "platform/error.h"

namespace purchase {

namespace {

namespace n = names;

common::RecordMap scatter(xbase::WorkArea& area) {
  xbase::engine().select(area);
  return SCATTER();
}

// Checks that the value can be written into the field at position `at`.
void check_value(const xbase::WorkArea& area, std::size_t at, const xbase::Value& value,
                 const std::string& what) {
  try {
    area.check_value(at, value);
  } catch (const platform::Error& e) {
    throw platform::Error(what + ": " + area.field(at).name + " does not fit " + area.path() + ": " +
                          e.what());
  }
}

// Checks that every entry of the map that names a field of the area can be
// written there, as GATHER would write it.
void check_fits(const xbase::WorkArea& area, const FieldLookup& fields,
                const common::RecordMap& map, const std::string& what) {
  for (const auto& [name, value] : map.entries()) {
    const int at = fields(name);
    if (at >= 0) check_value(area, static_cast<std::size_t>(at), value, what);
  }
}

// The supplier's document at the destination, and the central supplier's
// row (blank when the central has none).
std::string supplier_document_of(const Areas& areas, double central_code,
                                 common::RecordMap& central) {
  xbase::WorkArea& captured = *areas.captured_suppliers;
  const bool known = captured.seek(xbase::Value(central_code));
  central = scatter(captured);
  std::optional<std::string> central_document;
  if (known && central.contains(n::CP_CGC)) central_document = central.at(n::CP_CGC).text();
  return supplier_document(areas.selected->get(areas.at.document).text(), central_document,
                           central_code);
}

// What names the invoice in errors and finds its rows in the captured
// tables, and its supplier's code at the destination.
struct InvoiceRef {
  std::string what;  // "nota <key>"
  double central_supplier = 0;
  double invoice_number = 0;
  double order_number = 0;
  double supplier_code = 0;
};

// Supplier: found by document, or a new row whose code is its record number.
// Returns the supplier's code at the destination.
double plan_supplier(const Areas& areas, const InvoiceRef& ref, InvoicePlan& plan) {
  common::RecordMap central;
  plan.document = supplier_document_of(areas, ref.central_supplier, central);
  if (areas.suppliers->seek(xbase::Value(plan.document))) {
    plan.supplier_recno = areas.suppliers->recno();
    return *plan.supplier_recno;
  }
  const double code = static_cast<double>(areas.suppliers->rec_count()) + 1;
  plan.new_supplier = central;
  plan.new_supplier.set(n::CP_CGC, xbase::Value(plan.document));
  plan.new_supplier.set(n::CP_COD_FOR, xbase::Value(code));
  check_fits(*areas.suppliers, areas.supplier_fields, plan.new_supplier, ref.what);
  return code;
}

// The invoice row, with the supplier's code and the store set.
void check_invoice_row(const Call& call, const Areas& areas, const InvoiceRef& ref, const InvoicePlan& plan) {
  common::RecordMap invoice = plan.invoice;
  invoice.set(n::PFFOR, xbase::Value(ref.supplier_code));
  invoice.set(n::FCLI, xbase::Value(ref.supplier_code));
  invoice.set(n::FLOJA, xbase::Value(call.store));
  check_fits(*areas.invoices, areas.invoice_fields, invoice, ref.what);
}

// Movement lines of the invoice's order that are its own entries.
void plan_lines(const Call& call, const Areas& areas, const InvoiceRef& ref, InvoicePlan& plan) {
  const Positions& at = areas.at;
  xbase::WorkArea& lines = *areas.captured_lines;
  for (bool found = lines.seek(xbase::Value(ref.order_number));
       found && !lines.eof() && lines.get(at.line_order).num() == ref.order_number; lines.skip()) {
    if (lines.get(at.line_invoice).num() != ref.invoice_number) continue;
    if (lines.get(at.line_supplier).num() != ref.central_supplier) continue;
    if (begins_with(lines.get(at.line_type).text(), "C")) continue;
    if (!begins_with(lines.get(at.line_direction).text(), "E")) continue;
    LinePlan line;
    line.product = lines.get(at.line_product).num();
    line.quantity = lines.get(at.line_quantity).num();
    line.unit_cost = line.quantity == 0 ? 0 : lines.get(at.line_value).num() / line.quantity;
    if (call.price_setting) {
      line.sale = lines.get(at.line_sale);
      line.sale4 = lines.get(at.line_sale4);
    }
    line.line = scatter(lines);
    plan.lines.push_back(std::move(line));
  }
}

// Each line's product: the destination's, or one created from the central's
// row (or, when the central has none either, from the line's code), and the
// stock it will hold after the invoice.
void plan_products(const Call& call, const Areas& areas, const InvoiceRef& ref, InvoicePlan& plan) {
  const Positions& at = areas.at;
  const xbase::Date day_before{S_DATUAL().jdn - 1};
  std::map<std::uint32_t, double> stock_of_existing;  // by record number
  std::map<double, double> stock_of_new;              // by product code
  xbase::WorkArea& products = *areas.products;
  for (LinePlan& line : plan.lines) {
    common::RecordMap row = line.line;
    row.set(tables::movnf::MCODFORC, xbase::Value(ref.supplier_code));
    check_fits(*areas.lines, areas.line_fields, row, ref.what);

    double stock = 0;
    if (products.seek(xbase::Value(line.product))) {
      line.product_recno = products.recno();
      line.stock_before = products.get(at.stock).num();
      if (call.price_setting) line.prices_before = {products.get(at.cost), products.get(at.sale), products.get(at.sale4)};
      auto it = stock_of_existing.find(line.product_recno);
      if (it == stock_of_existing.end()) {
        it = stock_of_existing.emplace(line.product_recno, products.get(at.stock).num()).first;
      }
      it->second += line.quantity;
      stock = it->second;
    } else {
      if (!plan.new_products.count(line.product)) {
        xbase::WorkArea& captured = *areas.captured_products;
        const bool known = captured.seek(xbase::Value(line.product));
        common::RecordMap product = scatter(captured);
        if (!known) {
          product.set(tables::prod::PCOD, xbase::Value(line.product));
          product.set(tables::prod::PDATACAD, xbase::Value(S_DATUAL()));
        }
        product.set(tables::prod::PEATUAL, xbase::Value(0));
        product.set(tables::prod::PEATBAL, xbase::Value(0));
        product.set(tables::prod::PEAT_INF, xbase::Value(0));
        product.set(tables::prod::PDATABAL, xbase::Value(day_before));
        check_fits(products, areas.product_fields, product, ref.what);
        plan.new_products.emplace(line.product, std::move(product));
      }
      stock = (stock_of_new[line.product] += line.quantity);
    }
    check_value(products, at.stock, xbase::Value(stock), ref.what);
    if (call.price_setting) {
      check_value(products, at.cost, xbase::Value(line.unit_cost), ref.what);
      check_value(products, at.sale, line.sale, ref.what);
      check_value(products, at.sale4, line.sale4, ref.what);
    }
  }
}

// Payables of the invoice number and the invoice's supplier.
void plan_payables(const Areas& areas, const InvoiceRef& ref, InvoicePlan& plan) {
  const Positions& at = areas.at;
  const std::string title = zero_padded(ref.invoice_number, 10);
  xbase::WorkArea& payables = *areas.captured_payables;
  for (bool found = payables.seek(xbase::Value(title));
       found && !payables.eof() &&
       payables.get(at.title).text().compare(0, title.size(), title) == 0;
       payables.skip()) {
    if (payables.get(at.payable_invoice).num() != ref.invoice_number) continue;
    if (payables.get(at.payable_supplier).num() != ref.central_supplier) continue;
    common::RecordMap payable = scatter(payables);
    common::RecordMap row = payable;
    row.set(n::CP_COD_FOR, xbase::Value(ref.supplier_code));
    check_fits(*areas.payables, areas.payable_fields, row, ref.what);
    plan.payables.push_back(std::move(payable));
  }
}

}  // namespace

FieldLookup::FieldLookup(const xbase::WorkArea& area) {
  for (std::size_t i = 0; i < area.field_count(); ++i) {
    positions_.emplace(area.field(i).name, static_cast<int>(i));
  }
}

int FieldLookup::operator()(const std::string& name) const {
  const auto it = positions_.find(name);
  return it == positions_.end() ? -1 : it->second;
}

InvoicePlan plan_invoice(const Call& call, const Areas& areas) {
  const Positions& at = areas.at;
  xbase::WorkArea& selected = *areas.selected;
  InvoicePlan plan;
  plan.key = selected.get(at.key).text();
  InvoiceRef ref;
  ref.what = "nota " + without_trailing_blanks(plan.key);
  ref.central_supplier = selected.get(at.supplier).num();
  ref.invoice_number = selected.get(at.invoice).num();
  ref.order_number = selected.get(at.order).num();
  plan.invoice = scatter(selected);
  // Every invoice written carries the flag, however early it is planned.
  plan.invoice.set(n::FG_SYNC, xbase::Value("S"));

  ref.supplier_code = plan_supplier(areas, ref, plan);
  check_invoice_row(call, areas, ref, plan);
  plan_lines(call, areas, ref, plan);
  plan_products(call, areas, ref, plan);
  plan_payables(areas, ref, plan);
  return plan;
}

}  // namespace purchase
