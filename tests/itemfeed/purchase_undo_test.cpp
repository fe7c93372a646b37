// Taking back an invoice that a killed run left: which rows go, what the
// stock and prices become, whatever happened to them since the crash.
#include "itemfeed/purchase_undo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "purchase_scenario.h"
#include "support/process_state.h"

namespace purchase_test {
namespace {

// The five tables of an entry, in the order the undo names them: products,
// lines, payables, suppliers, invoices.
const std::vector<std::string> kTables = {"se_prod.dbf", "se_movnf.dbf", "sccpped.dbf", "sccpfor.dbf",
                                          "sf_fatf.dbf"};

common::JournalEntry entry_of(const purchase::InvoiceUndo& undo, std::uint32_t invoices_before) {
  common::JournalEntry e;
  e.kind = std::string(purchase::INVOICE_UNIT);
  for (const std::string& t : kTables) e.tables.push_back({t, 1});
  e.tables[4].records = invoices_before;
  e.undo = undo.encode();
  return e;
}

class InvoiceUndo : public ::testing::Test {
 protected:
  testsupport::TempDir dir;
  testsupport::ScopedCwd cwd{dir.path()};
  testsupport::CaptureOutput quiet;

  // Product 101 had stock 5 and cost 2 before the invoice added 10 at cost 5;
  // the destination holds `stock` and `cost` now. Invoice rows: one of
  // before the entry, then `keys` appended after it.
  void lay_out(double stock, double cost, const std::vector<const char*>& keys) {
    Row p = product(101, "ARROZ", stock, ymd(2019, 1, 1), 7);
    p.values.emplace_back("PVLUVEN3", cost);
    make_table("se_prod", product_fields(), {p});
    make_table("se_movnf", line_fields(), {});
    make_table("sccpped", payable_fields(), {});
    make_table("sccpfor", supplier_fields(), {});
    std::vector<Row> invoices = {invoice(kKeyA, 1, 2, "", 1, 1)};
    for (const char* key : keys) invoices.push_back(invoice(key, 2, 2, "", 1, 2));
    make_table("sf_fatf", invoice_fields(), invoices);
  }

  static purchase::InvoiceUndo undo(std::vector<double> earlier = {}) {
    purchase::InvoiceUndo u;
    u.keys = {kKeyA};
    u.dest_dir = "\\sped\\";
    u.rows.push_back({4, invoice(kKeyA, 2, 2, "", 1, 2).values, {}});
    purchase::StockChange s;
    s.table = 0;
    s.recno = 1;
    s.code = 101;
    s.stock_field = "PEATUAL";
    s.before = 5;
    s.quantities = {10};
    s.earlier = std::move(earlier);
    s.prices.push_back({"PVLUVEN3", xbase::Value(2.0), {xbase::Value(5.0)}});
    u.stock.push_back(s);
    return u;
  }
};

TEST_F(InvoiceUndo, TextFormKeepsEveryPart) {
  const purchase::InvoiceUndo u = undo();
  const auto back = purchase::InvoiceUndo::decode(u.encode());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->encode(), u.encode());
  EXPECT_EQ(back->stock.at(0).prices.at(0).written.at(0).num(), 5);
  EXPECT_FALSE(purchase::InvoiceUndo::decode(u.encode().substr(0, u.encode().size() - 4)));
}

TEST_F(InvoiceUndo, StockGoesBackBeforeTheInvoiceOrLosesTheIncreaseAfterASale) {
  struct Case {
    double now, cost_now;
    std::vector<double> earlier;  // values the call's earlier invoices left on the product
    double stock, cost;
  };
  const std::vector<Case> cases = {
      {15, 5, {}, 5, 2},  // as the invoice left it
      {13, 5, {}, 3, 2},  // a sale of 2 since: the increase is taken off
      {5, 2, {}, 5, 2},   // the increase never reached the disk
      {15, 9, {}, 5, 9},  // a price set since stays
      // An earlier invoice of the call took 1.5 to 5, and a power cut lost
      // both increases: 1.5 is no sale, so nothing is taken off.
      {1.5, 2, {1.5, 5}, 1.5, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.now);
    lay_out(c.now, c.cost_now, {});
    purchase::undo_interrupted_invoice(entry_of(undo(c.earlier), 1));
    const auto products = read_table("se_prod");
    EXPECT_EQ(products.at(0).num("PEATUAL"), c.stock);
    EXPECT_EQ(products.at(0).num("PVLUVEN3"), c.cost);
  }
}

// A row whose append never reached the file is not there to take back: the
// step fails at once, and not as a lock another program holds.
TEST_F(InvoiceUndo, AStepPastTheTableEndIsNotTakenForALockedRecord) {
  lay_out(15, 5, {});
  quiet.take();
  xbase::WorkArea& invoices = xbase::engine().open("sf_fatf", "_invoices", false);
  EXPECT_FALSE(purchase::undo_step(invoices, 9, [] {}));
  xbase::engine().close("_invoices");
  const std::string log = quiet.take();
  EXPECT_NE(log.find("registro 9: registro alem do fim da tabela"), std::string::npos) << log;
}

TEST_F(InvoiceUndo, OnlyItsOwnRowsAppendedAfterTheEntryGo) {
  lay_out(15, 5, {kKeyB, kKeyA});
  purchase::undo_interrupted_invoice(entry_of(undo(), 1));
  const auto invoices = read_table("sf_fatf");
  ASSERT_EQ(invoices.size(), 3u);
  EXPECT_FALSE(invoices[0].deleted);  // the same key, there before the entry
  EXPECT_FALSE(invoices[1].deleted);  // another invoice
  EXPECT_TRUE(invoices[2].deleted);
}

}  // namespace
}  // namespace purchase_test
