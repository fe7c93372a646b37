// One invoice of the confirmation: first planned and checked against the
// destination tables without writing anything, then written row by row with
// a journal of what was written, so that a write that still fails midway
// can be taken back.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/record_map.h"
#include "itemfeed/purchase_call.h"
#include "xbase/engine.h"

namespace purchase {

// The positions of a table's fields by their upper-case names.
class FieldLookup {
 public:
  FieldLookup() = default;
  explicit FieldLookup(const xbase::WorkArea& area);
  int operator()(const std::string& name) const;  // -1 when absent

 private:
  std::unordered_map<std::string, int> positions_;
};

// Positions of the fields that the steps read or write, found once per call.
struct Positions {
  // The temporary invoice table.
  int key = -1, document = -1, supplier = -1, invoice = -1, order = -1, sync = -1;
  // The captured lines.
  int line_order = -1, line_invoice = -1, line_supplier = -1, line_type = -1,
      line_direction = -1, line_product = -1, line_quantity = -1, line_value = -1,
      line_sale = -1, line_sale4 = -1;
  // The captured payables.
  int title = -1, payable_invoice = -1, payable_supplier = -1;
  // The destination's products (the prices only under the price setting).
  int stock = -1, cost = -1, sale = -1, sale4 = -1;
};

// The work areas of the confirmation.
struct Areas {
  // Destination tables, each under its tag.
  xbase::WorkArea* products = nullptr;
  xbase::WorkArea* lines = nullptr;
  xbase::WorkArea* payables = nullptr;
  xbase::WorkArea* suppliers = nullptr;
  xbase::WorkArea* invoices = nullptr;
  // Temporary tables of the call.
  xbase::WorkArea* captured_lines = nullptr;
  xbase::WorkArea* captured_suppliers = nullptr;
  xbase::WorkArea* captured_products = nullptr;
  xbase::WorkArea* captured_payables = nullptr;
  xbase::WorkArea* selected = nullptr;

  Positions at;
  // Fields of the destination tables by name, to check rows before writing.
  FieldLookup product_fields, line_fields, payable_fields, supplier_fields, invoice_fields;
};

struct LinePlan {
  common::RecordMap line;  // the captured line; MCODFORC set when written
  double product = 0;      // pcod
  double quantity = 0;     // mquant
  double unit_cost = 0;    // mvalor / mquant, 0 without quantity
  xbase::Value sale, sale4;  // pvluvenda, pvluven4 (price setting on)
  // The destination's product row; 0 when this invoice creates the product.
  std::uint32_t product_recno = 0;
  // That row's stock and (price setting on) prices pvluven3, pvluvenda and
  // pvluven4 when the invoice was planned.
  double stock_before = 0;
  std::vector<xbase::Value> prices_before;
};

struct InvoicePlan {
  std::string key;                  // the invoice key (fchavenfe)
  common::RecordMap invoice;        // the temporary row; codes set when written
  std::string document;             // the supplier's cp_cgc at the destination
  std::optional<std::uint32_t> supplier_recno;  // found at the destination
  common::RecordMap new_supplier;   // the row to add when not found
  std::vector<LinePlan> lines;
  // Products the destination lacks, by code: the row to create.
  std::map<double, common::RecordMap> new_products;
  std::vector<common::RecordMap> payables;
};

// Plans the invoice of the current row of the temporary invoice table and
// checks that every row, code, stock value and price it will write fits the
// destination. Raises platform::Error naming the invoice when it does not;
// nothing is written then.
InvoicePlan plan_invoice(const Call& call, const Areas& areas);

// Writes a planned invoice: supplier (when new), invoice, movement lines with
// their products and stock, payables, each row committed at once and its
// record number noted in the unit's entry. When a write fails midway, every
// row written for the invoice is marked deleted and the stock increases are
// taken back, each step noted in the entry once on disk; a step that cannot
// be done keeps the entry for the next start. The failure is logged and
// re-raised. The caller has begun the unit with the invoice's undo (see
// purchase_undo.h).
void write_invoice(const Call& call, const Areas& areas, InvoicePlan& plan, common::JournalUnit& unit);

}  // namespace purchase
