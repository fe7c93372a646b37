// One invoice of the confirmation: first planned and checked against the
// destination tables without writing anything, then written row by row with
// a journal of what was written, so that a write that still fails midway
// can be taken back.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/record_map.h"
#include "itemfeed/purchase_call.h"
#include "xbase/engine.h"

namespace purchase {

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
};

struct LinePlan {
  common::RecordMap line;  // the captured line; MCODFORC set when written
  double product = 0;      // pcod
  double quantity = 0;     // mquant
  double unit_cost = 0;    // mvalor / mquant, 0 without quantity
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
// their products and stock, payables, each row committed at once. When a
// write fails midway, every row written for the invoice is marked deleted and
// the stock increases are taken back; the failure is logged and re-raised.
void write_invoice(const Call& call, const Areas& areas, InvoicePlan& plan);

// Raises platform::Error when the area lacks one of the fields.
void require_fields(const xbase::WorkArea& area, std::initializer_list<const char*> fields);

}  // namespace purchase
