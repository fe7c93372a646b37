// itemfeed on a generated store, with products, balances and purchase
// invoices to take, killed with SIGKILL at seeded random moments of its run
// and then run again: the store's tables, record digests and
// change stamps end as one uninterrupted run leaves them.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "purchase_scenario.h"
#include "replication_scene.h"
#include "support/kill_program.h"

namespace {

namespace fs = std::filesystem;
using scene::Row;
using xbase::Value;

// Invoices of the store, 60 of them, all under one journal entry: each
// adds to a product the store has and to one new to it (five such, shared),
// from one of four suppliers new to the store (shared too).
void generate_purchases(scene::Store& s) {
  using namespace purchase_test;
  std::vector<testsupport::TableRow> invoices, lines, products, payables;
  for (int i = 0; i < 60; ++i) {
    const int number = 7000 + i, order = 990000 + i, supplier = 2 + i % 4;
    const std::string document = "1111111100010" + std::to_string(supplier);
    const std::string key = "412504" + document + "5500100000" + std::to_string(number) + "0000000000";
    invoices.push_back(invoice(key, number, 2, document, supplier, order));
    lines.push_back(line(i * 7 % 1500 + 1, "E", "1", i % 9 + 1, supplier, number, order, 10, 0, 0));
    lines.push_back(line(2001 + i % 5, "E", "1", 2, supplier, number, order, 20, 0, 0));
    payables.push_back(payable(("000000" + std::to_string(number) + "/1").c_str(), supplier, number));
  }
  for (int p = 1; p <= 1500; p += 7) products.push_back(product(p, "PRODUTO", 0, ymd(2020, 1, 1)));
  for (int p = 2001; p <= 2005; ++p) products.push_back(product(p, "NOVO", 0, ymd(2020, 1, 1)));
  std::vector<testsupport::TableRow> suppliers;
  for (int supplier = 2; supplier <= 5; ++supplier) {
    const std::string document = "11.111.111/0001-0" + std::to_string(supplier);
    suppliers.push_back(purchase_test::supplier(document.c_str(), supplier, "FORNECEDOR"));
  }
  make_directory_tables(s.purchases + "/", invoices, lines, products, payables, suppliers, false);
  // The destinations' purchase tables, with the fields the invoices fill.
  Fields with_sync = invoice_fields();
  with_sync.push_back({"FG_SYNC", 'C', 1});
  for (const std::string& dir : {s.live, s.sped}) {
    make_table(dir + "/sf_fatf", dir == s.sped ? with_sync : invoice_fields(), {});
    make_table(dir + "/sccpped", payable_fields(), {});
    make_table(dir + "/sccpfor", supplier_fields(), {});
    scene::make_table(dir + "/se_movnf.dbf", line_fields(), scene::store_movements());
  }
}

// Products, flags unchanged at the store (a merge done twice gives what one
// gives), some new to the store; balances of three stores.
void generate(scene::Store& s) {
  std::vector<Row> received, store;
  for (int p = 1; p <= 1500; ++p) {
    const Row r{{Value(p), Value("PRODUTO " + std::to_string(p)), Value(9.0), Value(8.0), Value(7.0),
                 Value(scene::ymd(2024, 1, 1)), Value(scene::ymd(2019, 1, 1)), Value("S"), Value(p % 50 + 1.5),
                 Value(scene::ymd(2024, 5, 1)), Value(0.0)},
                p % 97 == 0};
    received.push_back(r);
    if (p % 5 != 0) {
      store.push_back(Row{{Value(p), Value("LOJA"), Value(p % 13), Value(1.0), Value(2.0), Value(scene::ymd(2023, 1, 1)),
                           Value(scene::ymd(2020, 1, 1)), Value("S"), Value(3.0), Value(scene::ymd(2023, 1, 1)),
                           Value("KEEP")}});
    }
  }
  scene::make_table(s.rec + "/se_prod.dbf", scene::prod_fields(true), received);
  std::vector<Row> balances;
  for (int p = 1; p <= 1000; ++p) {
    for (int store_number = 1; store_number <= 3; ++store_number) {
      balances.push_back(scene::balance(p, store_number, scene::ymd(2024, 3, 1), scene::ymd(2024, 3, p % 28 + 1)));
    }
  }
  scene::make_table(s.rec + "/se_prdlj.dbf", scene::prdlj_fields(), balances);
  generate_purchases(s);
  for (const std::string& dir : {s.live, s.sped}) {
    scene::make_table(dir + "/se_prod.dbf", scene::prod_fields(false), store, "seip_c", "pcod");
  }
}

const std::set<std::string> kPurchaseTables = {"sf_fatf", "se_movnf", "se_prod", "sccpped", "sccpfor"};

// Every table of both data directories, the digest tables and the stamps.
std::string outcome(const std::string& root) {
  std::string out;
  for (const std::string dir : {"/drive/vovozi", "/drive/vadod_ared", "/work/ftp/rec"}) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(root + dir)) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
      const std::string ext = f.extension().string();
      if (dir != "/work/ftp/rec" && ext == ".dbf" && kPurchaseTables.count(f.stem().string())) {
        continue;  // compared below
      } else if ((dir != "/work/ftp/rec" && ext == ".dbf") || ext == ".hash") {
        out += f.filename().string() + ":\n";
        for (const std::string& row : scene::rows_of(f.string())) out += row + "\n";
        fs::path cdx = f;
        if (fs::exists(cdx.replace_extension(".cdx"))) out += testsupport::check_cdx_integrity(f.string());
      } else if (ext == ".sync") {
        out += f.filename().string() + "\n";
      }
    }
    // An invoice taken back and written again leaves its first rows deleted
    // and new ones after them: the rows that stand are compared.
    if (dir != "/work/ftp/rec") out += purchase_test::invoice_tables(root + dir + "/");
  }
  return out;
}

TEST(ItemfeedKilled, RunAgainLeavesWhatOneUninterruptedRunLeaves) {
  testsupport::TempDir original;
  {
    scene::Store s;
    generate(s);
    testsupport::copy_tree(s.root.path(), original.path());
  }
  // A private copy of the program: its journal and log are this test's own.
  fs::copy_file(ITEMFEED_BIN, original / ("itemfeed" EXECUTABLE_SUFFIX));
  const std::string now = scene::today() + " 10:00:00";
  testsupport::KilledRuns{
      .program = "itemfeed" EXECUTABLE_SUFFIX,
      .prepare = [&](const std::string& root) { testsupport::copy_tree(original.path(), root); },
      .env = [&](const std::string& root) {
        return std::map<std::string, std::string>{{"DRIVE_ROOT", root + "/drive"}, {"FIXED_NOW", now}};
      },
      .outcome = outcome,
      .seed = 20260612,
  }.run();
}

}  // namespace
