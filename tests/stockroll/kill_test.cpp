// stockroll on a generated central, killed with SIGKILL at seeded random
// moments of its run and then run again: the balances end as one
// uninterrupted run leaves them.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "scenario_tables.h"
#include "support/cdx_integrity.h"
#include "support/kill_program.h"
#include "support/temp_dir.h"

namespace {

using namespace scenario;
namespace fs = std::filesystem;

// The day that FIXED_NOW and the store tables' write stamps below also name; generated dates count
// back from it, so the three have to move together.
const Date kToday = Date::from_ymd(2024, 6, 18);

// Two stores; balances for part of their products, the rest to be added.
void generate(const std::string& root) {
  const std::string central = root + "/central/";
  testsupport::make_dirs(root + "/work");
  testsupport::make_dirs(central);
  testsupport::write_file(root + "/work/vemo_getenv.ini", "[getenv]\r\nSYNC_DIRETORIO_DA_CENTRAL=\\central\\\r\n");
  std::vector<RowSpec> stores, balances;
  for (int store = 2; store <= 3; ++store) {
    const std::string dir = root + "/l0" + std::to_string(store) + "/";
    testsupport::make_dirs(dir);
    stores.push_back({{{"FLOJA", Value(store)}, {"DIRETORIO", Value("\\l0" + std::to_string(store) + "\\")}}});
    std::vector<RowSpec> products, lines;
    // Every third product gets a balance row, so each store starts with 500 of its 1500 and the
    // central table with 1000 rows.
    for (int p = 1; p <= 1500; ++p) {
      products.push_back({{{"PCOD", Value(p)}, {"PEATUAL", Value(p % 17)}, {"PDATACAD", Value(Date{kToday.jdn - p})}}});
      if (p % 3 == 0) balances.push_back({{{"PCOD", Value(p)}, {"FLOJA", Value(store)}, {"PEATUAL", Value(1)}}});
      // Both lines of a product differ in type, quantity and age. Product 100 has an "E" line of 2
      // dated 200 days back (700 % 500) and an "S" line of 3 dated 250 days back (750 % 500). The
      // remainder keeps ages between 0 and 499 days.
      for (int k = 0; k < 2; ++k) {
        lines.push_back({{{"PCOD", Value(p)}, {"MFGES", Value(k == 0 ? "E" : "S")}, {"MTIPOVEN", Value("1")},
                          {"MQUANT", Value(p % 7 + k)}, {"MDATA", Value(Date{kToday.jdn - (p * 7 + k * 50) % 500})},
                          {"FNUMPED", Value(p)}}});
      }
    }
    make_table(dir + "se_prod.dbf", kProdFields, products);
    make_table(dir + "se_movnf.dbf", kMovFields, lines);
  }
  make_table(central + "ve_sync.dbf", kRegistryFields, stores);
  make_table(central + "se_prdlj.dbf", kPrdljFields, balances);
  // Both parts of the key have a fixed width, so product 3 of store 2 is "     3   2" and keys
  // sort by product, then store.
  add_tag(central + "se_prdlj.dbf", "se_prdlj", "Str(pcod,6)+str(fLoja,4)");
}

// Gives each store's tables the same write times in every root, all earlier than the fixed clock
// of 08:00:05.
void stamp_store_tables(const std::string& root) {
  for (const char* store : {"/l02/", "/l03/"}) {
    set_mtime(root + store + "se_prod.dbf", 2024, 6, 18, 7, 42, 0);
    set_mtime(root + store + "se_movnf.dbf", 2024, 6, 18, 7, 46, 0);
  }
}

// Rows come in record order, so the same balances added in another order give a different text.
// The integrity result is appended so that index damage shows even when the rows agree.
std::string outcome(const std::string& root) {
  const std::string table = root + "/central/se_prdlj.dbf";
  std::string out;
  for (const std::string& row : balance_rows(table)) out += row + "\n";
  return out + testsupport::check_cdx_integrity(table);
}

TEST(StockrollKilled, RunAgainLeavesWhatOneUninterruptedRunLeaves) {
  testsupport::TempDir original;
  generate(original.path());
  // A private copy of the program: its journal and log are this test's own.
  fs::copy_file(STOCKROLL_BIN, original / ("stockroll" EXECUTABLE_SUFFIX));
  testsupport::KilledRuns{
      .program = "stockroll" EXECUTABLE_SUFFIX,
      .prepare = [&](const std::string& root) {
        // The tree is generated once and copied for each root, and stamped only after the copy, so
        // the times hold whatever the copying does to them.
        testsupport::copy_tree(original.path(), root);
        stamp_store_tables(root);
      },
      .env = [](const std::string& root) {
        return std::map<std::string, std::string>{{"DRIVE_ROOT", root}, {"FIXED_NOW", "2024-06-18 08:00:05"}};
      },
      .outcome = outcome,
      .seed = 20260613,
  }.run();
}

}  // namespace
